// Message maps: one search serves messages, commands and the question whether a command is handled.
#include "afxwin.h"

#include <gtest/gtest.h>

namespace {

constexpr UINT ID_HANDLED = 40001;
constexpr UINT ID_UNHANDLED = 40002;

// Base's map gives ID_HANDLED and ID_HANDLED + 10 to OnBase.
class Base : public CCmdTarget {
public:
    int baseRuns = 0;
    void OnBase() { ++baseRuns; }
    DECLARE_MESSAGE_MAP()
};

// Derived maps ID_HANDLED again, to OnHandled, so the two maps overlap on it.
class Derived : public Base {
public:
    int runs = 0;
    void OnHandled() { ++runs; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Base, CCmdTarget)
ON_COMMAND(ID_HANDLED, OnBase)
ON_COMMAND(ID_HANDLED + 10, OnBase)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(Derived, Base)
ON_COMMAND(ID_HANDLED, OnHandled)
END_MESSAGE_MAP()

TEST(MessageMapTest, AnswersWhetherACommandIsHandledWithoutRunningIt)
{
    Derived target;
    AFX_CMDHANDLERINFO info{};
    // With an AFX_CMDHANDLERINFO, OnCmdMsg only reports the entry it found and the target owning
    // it, and calls nothing.
    EXPECT_TRUE(target.OnCmdMsg(ID_HANDLED, CN_COMMAND, nullptr, &info));
    EXPECT_EQ(info.pTarget, &target);
    ASSERT_NE(info.pEntry, nullptr);
    EXPECT_EQ(info.pEntry->nID, ID_HANDLED);
    AFX_CMDHANDLERINFO none{};
    EXPECT_FALSE(target.OnCmdMsg(ID_UNHANDLED, CN_COMMAND, nullptr, &none));
    EXPECT_EQ(none.pEntry, nullptr);
    EXPECT_EQ(target.runs + target.baseRuns, 0) << "asking runs nothing";

    // With no info the entry is run: ID_HANDLED finds Derived's entry first, while ID_HANDLED + 10
    // exists only in Base's map.
    EXPECT_TRUE(target.OnCmdMsg(ID_HANDLED, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(target.runs, 1) << "the derived map comes first";
    EXPECT_TRUE(target.OnCmdMsg(ID_HANDLED + 10, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(target.baseRuns, 1) << "then the base's";
    EXPECT_FALSE(target.OnCmdMsg(ID_UNHANDLED, CN_COMMAND, nullptr, nullptr));
}

class HelpfulApp : public CWinApp {
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(HelpfulApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

TEST(MessageMapTest, HelpIsEnabledOnlyWhenTheApplicationHandlesIt)
{
    {
        // Scoped so the plain application is gone before HelpfulApp is made; only one application
        // exists at a time.
        CWinApp plain;
        EXPECT_FALSE(AfxHelpEnabled());
    }
    HelpfulApp helpful;
    EXPECT_TRUE(AfxHelpEnabled());
}

} // namespace
