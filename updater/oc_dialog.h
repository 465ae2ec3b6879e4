#pragma once
#include <cstddef>

#include "platform/folder_dialog.h"
#include "updater/oc_string.h"

namespace q2 {

// The bytes of item text that GetItemText's 1 KB buffer holds besides its terminator.
inline constexpr size_t kItemTextLimit = 1023;

// A modal dialog from a template; the object is the procedure's initialisation parameter.
class OCDialog {
  public:
    OCDialog(int template_id, plat::DialogProc proc) : template_id(template_id), proc(proc) {}
    OCDialog(const OCDialog&) = delete;
    OCDialog& operator=(const OCDialog&) = delete;
    virtual ~OCDialog();

    int DoModal();
    // 1 when out took the item's whole text; 0 when there is no such item or its text does not
    // fit the 1 KB buffer (out unchanged).
    int GetItemText(int item, OCString& out);

    plat::DialogWindow* window = nullptr;
    int template_id;
    void* parent = nullptr;
    plat::DialogProc proc;
    int created = 0;
};

} // namespace q2
