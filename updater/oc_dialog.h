#pragma once
#include "platform/folder_dialog.h"
#include "updater/oc_string.h"

namespace q2 {

// A modal dialog from a template; the object is the procedure's initialisation parameter.
class OCDialog {
  public:
    OCDialog(int template_id, plat::DialogProc proc) : template_id(template_id), proc(proc) {}
    OCDialog(const OCDialog&) = delete;
    OCDialog& operator=(const OCDialog&) = delete;
    virtual ~OCDialog();

    int DoModal();
    void GetItemText(int item, OCString& out);

    plat::DialogWindow* window = nullptr;
    int template_id;
    void* parent = nullptr;
    plat::DialogProc proc;
    int created = 0;
};

} // namespace q2
