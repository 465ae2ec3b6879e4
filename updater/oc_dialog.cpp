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

void OCDialog::GetItemText(int item, OCString& out) {
    std::string text;
    if (!plat::GetDialogItemText(window, item, text))
        return;
    // The text buffer holds 1 KB with its terminator; cut at a whole character.
    size_t keep = 0;
    while (keep < text.size()) {
        size_t size = CharSize(text.c_str() + keep);
        if (keep + size > 1023)
            break;
        keep += size;
    }
    out.Assign(text.c_str(), static_cast<int>(keep));
}

} // namespace q2
