#pragma once
#include <cstddef>

#include "platform/folder_dialog.h"
#include "updater/oc_string.h"

namespace q2 {

// The bytes of item text that GetItemText's 1 KB buffer holds besides its terminator.
inline constexpr size_t kItemTextLimit = 1023;

inline constexpr int kItemTextTaken = 1;
inline constexpr int kItemTextMissing = 0;
inline constexpr int kItemTextTooLong = -1;
inline constexpr int kItemTextNotWritable = -2;

// A modal dialog from a template; the object is the procedure's initialisation parameter.
class OCDialog {
  public:
    OCDialog(int template_id, plat::DialogProc proc) : template_id(template_id), proc(proc) {}
    OCDialog(const OCDialog&) = delete;
    OCDialog& operator=(const OCDialog&) = delete;
    virtual ~OCDialog();

    int DoModal();
    // kItemTextTaken when out took the item's whole text; otherwise out is unchanged and the
    // result says why: no such item, a text that does not fit the 1 KB buffer, or one holding a
    // character that Shift-JIS cannot write.
    int GetItemText(int item, OCString& out);

    plat::DialogWindow* window = nullptr;
    int template_id;
    void* parent = nullptr;
    plat::DialogProc proc;
    int created = 0;
};

} // namespace q2
