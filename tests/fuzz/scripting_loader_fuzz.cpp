// Script loader over arbitrary text: blocks, nested blocks, <PRE> sections, comments, braces.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/system_settings.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"

using namespace q2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Includes resolve under a folder that does not exist; literal paths are kept out so the
    // run never reads files of the machine.
    if (text.find("file:") != std::string::npos)
        return 0;
    std::strcpy(Settings.CurrentPath, "/nonexistent-q2-fuzz/");
    ScriptContext* context = AllocateContext(LastContext());
    if (!context)
        return 0;
    AddSnapshotFile("fuzz.s", text.c_str(), static_cast<uint32_t>(text.size()), context);
    for (ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock) {
        if (!b->InUse)
            continue;
        // Every position the loader recorded lies inside the text.
        const char* begin = context->Files[b->FileIndex].DataBuffer;
        const char* end = begin + context->Files[b->FileIndex].DataSize;
        if (b->BodyStart && (b->BodyStart < begin || b->BodyStart > end))
            __builtin_trap();
        if (b->BodyEnd && (b->BodyEnd + 1 < begin || b->BodyEnd > end))
            __builtin_trap();
        for (const PreTextEntry* e = b->PreTexts; e; e = e->NextEntry)
            if (e->TextStart < begin || e->TextStart > end)
                __builtin_trap();
    }
    const char* p = text.c_str();
    while (*p) {
        if (!SkipComment(&p))
            ++p;
    }
    FindBlockEnd(text.c_str());
    FreeContext(context);
    return 0;
}
