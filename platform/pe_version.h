#pragma once
// The FileVersion text of a Windows program file (.exe, .dll), read from its version resource:
// the PE resource section, the RT_VERSION entry, VS_VERSIONINFO, the first translation of
// VarFileInfo\Translation and "\StringFileInfo\<language><code page>\FileVersion" of it. Every
// offset and size is checked against the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// 1 and the text (Shift-JIS) when the file has a version resource with a first translation and
// that translation's FileVersion string; 0 otherwise, text unchanged.
int ReadFileVersionText(std::string_view path, std::string& text);

// The same over the bytes of a file.
int ParseFileVersionText(const uint8_t* data, size_t size, std::string& text);

} // namespace plat
