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
    int complete = 0;
    if (!plat::GetDialogItemText(window, item, text, &complete))
        return kItemTextMissing;
    // A text cut to the buffer, or with '?' for a character, would be another text (another
    // folder, for the install folder's edit), so such a text is not taken at all.
    if (!complete)
        return kItemTextNotWritable;
    if (text.size() > kItemTextLimit)
        return kItemTextTooLong;
    out.Assign(text.c_str(), static_cast<int>(text.size()));
    return kItemTextTaken;
}

} // namespace q2
