// CObject and run-time class information: a class's name and base at run time (DECLARE_DYNAMIC),
// and objects made from that information alone (DECLARE_DYNCREATE).
#pragma once

#include "wintypes.h"

class CObject;

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    CObject *(*m_pfnCreateObject)(); // null without DECLARE_DYNCREATE
    const CRuntimeClass *m_pBaseClass;

    // A new object of the class; null when it cannot be made dynamically.
    CObject *CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass *pBaseClass) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass *GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass *pClass) const;

    static const CRuntimeClass classCObject;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// clang-format off
#define DECLARE_DYNAMIC(class_name)                                                               \
public:                                                                                           \
    static const CRuntimeClass class##class_name;                                                 \
    const CRuntimeClass *GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                             \
    DECLARE_DYNAMIC(class_name)                                                                   \
    static CObject *CreateObject();

#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, pfnNew)                               \
    const CRuntimeClass class_name::class##class_name = {                                         \
        #class_name, static_cast<int>(sizeof(class_name)), pfnNew, RUNTIME_CLASS(base_class_name)}; \
    const CRuntimeClass *class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                            \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                          \
    CObject *class_name::CreateObject() { return new class_name; }                                \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, class_name::CreateObject)
// clang-format on
