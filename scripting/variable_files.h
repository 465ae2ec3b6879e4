#pragma once
// The save folder's common files ("common/val.qmf", "common/bkmk.qmf"): packed, written under a
// temporary name and put in place only when complete.

#include <cstdint>

#include "core/file_object.h"

namespace q2 {

// Builds "%s/common/%s" of SavePath and the name into out (FilePathCapacity bytes); 0 when it
// does not fit.
int CommonFilePath(const char* name, char* out);

// Makes the save folders, packs content (a heap block, taken over in every case) into a QMSF
// container and writes it as the common file `name`. 1 only when the file is in place; 0 when
// the common folder is a link (nothing is written through one).
int WriteCommonFile(const char* name, char* content, uint32_t length);

// Loads and unpacks the common file `name` into file (released by the caller). 1/0.
int LoadCommonFile(const char* name, FileObject* file);

// Reads the common variable file into the globals (RestoreGlobalVariables). 1/0.
int LoadCommonValues();

} // namespace q2
