#pragma once
#include <cstdarg>
#include <cstddef>

namespace q2 {

class OCArchive;

// The updater's text string: Shift-JIS bytes in a heap buffer whose capacity grows in steps of
// 64 bytes, with a cursor that the search, split and compare operations start from and move.
class OCString {
  public:
    OCString();
    explicit OCString(int reserve);
    OCString(const char* text);
    OCString(const OCString& other);
    virtual ~OCString();

    void Reserve(int n);
    void Append(const char* text, int n = -1);
    void Assign(const char* text, int n = -1);
    OCString& operator=(const char* text);
    OCString& operator=(const OCString& other);
    OCString& operator+=(const char* text);
    void AssignNumber(int value);
    void AppendNumber(int value);
    void Clear();
    int IsEmpty() const;

    char* ReverseFind(int ch);
    char* SkipChars(const char* set);
    int CompareAtCursor(const char* text) const;
    void Delete(int count, int position = -1);
    void Mid(const char* start, const char* end, OCString& out) const;
    void Replace(const char* old_text, const char* new_text);
    char* Tokenize(OCString& out, const char* delimiters);
    // Returns 0 when the archive ends before the count or the text it announces.
    int ReadFrom(OCArchive& archive);
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int CharAtCursor() const;
    int ShowMessage(void* owner, const char* caption, int style) const;

    // The text, or "" when the string owns no buffer.
    const char* c_str() const { return Text ? Text : ""; }
    void ResetCursor() { Cursor = Text; }

    char* Text = nullptr;
    int Capacity = 0;
    int Length = 0;
    char* Cursor = nullptr;

  private:
    void AppendFormatList(const char* format, va_list args);
};

// Case-insensitive comparison of two Shift-JIS texts by whole characters: negative, 0, positive.
int CompareTextNoCase(const char* a, const char* b);

// Case-insensitive comparison of the first n bytes (ASCII letters fold), like _strnicmp.
int CompareBytesNoCase(const char* a, const char* b, size_t n);

// Length in bytes of the character at p (2 for a lead byte followed by a trail, else 1; 0 at
// the terminator).
int CharSize(const char* p);

} // namespace q2
