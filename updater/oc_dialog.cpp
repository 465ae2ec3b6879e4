#include "updater/oc_dialog.h"

#include <string>

namespace q2 {

OCDialog::~OCDialog() {
    // The platform closes a modal dialog's window when it ends; only the handle is left.
    window = nullptr;
    created = 0;
}

int OCDialog::DoModal() {
    created = 0;
    int result = plat::RunDialog(template_id, proc, this);
    window = nullptr;
    return result;
}

int OCDialog::GetItemText(int item, OCString& out) {
    std::string text;
    if (!plat::GetDialogItemText(window, item, text))
        return 0;
    // A text cut to the buffer would be another text (another folder, for the install folder's
    // edit), so one that does not fit is not taken at all.
    if (text.size() > kItemTextLimit)
        return 0;
    out.Assign(text.c_str(), static_cast<int>(text.size()));
    return 1;
}

} // namespace q2
