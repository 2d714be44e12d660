// What vek's end-to-end tests share: vek beside a modem service of the test's own (lorvexd on a
// private socket and store, its line played with lorvexctl; for a real modem's back end our AT
// modem emulator), every wait for it keeping vek's window thread running; and the pop-up window
// as the user sees it.
#pragma once

#include "seams_fixture.h"
#include "test_service.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class VekWithService : public VekSeams {
protected:
    // The service's folder is named after `name`.
    explicit VekWithService(std::string name) : name_(std::move(name)) {}
    void SetUp() override;
    void TearDown() override;

    // lorvexctl with `args`: its exit status.
    int Line(std::vector<std::string> args) { return service->line(std::move(args)); }

    std::unique_ptr<v92::lorvex::proc::TestService> service;

private:
    std::string name_;
};

// A dialog's controls as the user sees them: their text, whether they are enabled, and a click.
struct DialogView {
    uint32_t hwnd;
    std::string text(int id) const;
    bool enabled(int id) const;
    void click(int id) const;
};

// How often `what` stands in `text`, or among `lines`.
size_t Count(const std::string &text, const std::string &what);
size_t Count(const std::vector<std::string> &lines, const std::string &what);
