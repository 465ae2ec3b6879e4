/*
 * Turns the game's script contexts into one block of bytes and builds them back from it.
 * BuildScriptSnapshot runs the same writing code twice, once to count and once to fill the buffer;
 * each context gives its file texts, its own record and then its block records in list order.
 * RestoreScriptSnapshot registers the texts again, which parses the blocks anew, and lays the
 * saved records over them in that same order. Pointers travel as identity numbers or as offsets
 * into a block's body, and relink turns the identities back into pointers once every context
 * exists. The writing and reading functions must therefore change together.
 */
#include "scripting/script_snapshot.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "scripting/read_progress.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_thread.h"

namespace q2 {

namespace {

constexpr char kMagic[4] = {'Q', 'M', 'S', 'S'};
// Magic, marker, total length and context count, four bytes each.
constexpr uint32_t kHeaderSize = 16;
// Flat room for each context and each block on top of the texts. It is an estimate:
// BuildScriptSnapshot falls back on the measured size when the records need more.
constexpr uint32_t kRoomPerRecord = 1024;
// The smallest possible context: its file table of free entries and its record.
constexpr uint32_t kMinContextBytes = ContextFileSlots * 4 + 7 * 4;
// ResumePos, WhileCondition, WhileEnd, the two Reserved1 entries, SelectStart and SelectEnd, in
// the order write_block_record stores them. read_block_record picks them by index.
constexpr int kPositionCount = 7;

// Appends little-endian words and texts; with a null buffer it only counts, so the same code
// measures the content and then writes it.
struct Writer {
    uint8_t* Data = nullptr;
    size_t Position = 0;

    void Bytes(const void* bytes, size_t n) {
        if (Data && n)
            std::memcpy(Data + Position, bytes, n);
        // Counts even without a buffer. There is no bound check here, so the buffer must be at
        // least as large as the measuring pass found.
        Position += n;
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        WriteU32Le(b, v);
        Bytes(b, 4);
    }
    // The text's bytes (never past its field) and four zero bytes.
    void Text(const char* text, size_t field) {
        // A text of three letters takes 7 bytes: the letters and four zeros, the first of which is
        // the terminator. Reader::Text steps over the same n + 4.
        Bytes(text, strnlen(text, field - 1));
        U32(0);
    }
};

// Null becomes 0. Both record readers refuse 0 as a record's own identity, so in a link it can
// only mean that there is none.
uint32_t identity_of(const ScriptContext* context) {
    return context ? static_cast<uint32_t>(context->Identity) : 0;
}

uint32_t identity_of(const ScriptBlock* block) {
    return block ? static_cast<uint32_t>(block->Identity) : 0;
}

// Offset of a position from the block's body start; 0 for none or one before the body.
uint32_t offset_in_body(const ScriptBlock* block, ScriptPos pos) {
    // A position exactly at the body start also gives 0, so the two cases look alike in the
    // snapshot. The reader settles this for each field.
    if (!pos || !block->BodyStart || pos < block->BodyStart)
        return 0;
    return static_cast<uint32_t>(pos - block->BodyStart);
}

// Included files are left out because AddSnapshotFile processes the includes of each stored text
// and so brings them back. BuildScriptSnapshot sums the text sizes with this same test.
bool stores_file(const ScriptContext* context, int slot) {
    return context->Files[slot].DataBuffer && !context->IncludedFlags[slot];
}

bool records_progress(const ScriptBlock* block) {
    return block->Kind == BlockKindChapter || block->Kind == BlockKindScene ||
           block->Kind == BlockKindCut;
}

// An unused slot or an included file still takes one word, 0, so the reader can walk all
// ContextFileSlots entries without a count.
void write_file_table(Writer* w, const ScriptContext* context) {
    for (int slot = 0; slot < ContextFileSlots; ++slot) {
        if (!stores_file(context, slot)) {
            w->U32(0);
            continue;
        }
        const FileObject& file = context->Files[slot];
        w->U32(1);
        w->Text(file.Path, FilePathCapacity);
        w->U32(file.DataSize);
        w->Bytes(file.DataBuffer, file.DataSize);
    }
}

void write_context_record(Writer* w, const ScriptContext* context) {
    w->U32(identity_of(context));
    w->U32(static_cast<uint32_t>(context->Id));
    w->U32(static_cast<uint32_t>(context->InUse));
    w->U32(static_cast<uint32_t>(context->Running.load()));
    w->U32(identity_of(context->EntryBlock));
    w->U32(identity_of(context->CalledContext));
    w->U32(identity_of(context->CallerContext));
}

// The order of the fields is the format. The name comes first because the reader compares it with
// the parsed block before it takes anything else.
void write_block_record(Writer* w, const ScriptBlock* block) {
    w->Text(block->BlockName, BlockNameSize);
    w->Text(block->ObjectFolder, ObjectFolderSize);
    w->U32(identity_of(block));
    w->U32(static_cast<uint32_t>(block->InUse));
    w->U32(static_cast<uint32_t>(block->State.load()));
    w->U32(static_cast<uint32_t>(block->DeleteObjectsAtEnd));
    w->U32(static_cast<uint32_t>(block->Reserved0));
    w->U32(static_cast<uint32_t>(block->RunMode));
    w->U32(static_cast<uint32_t>(block->ProcessThread));
    for (const char* value : block->ParamValues) {
        // An empty parameter is the single word 0 with no text. On restore the parsed block then
        // keeps the value it already has.
        if (!value[0]) {
            w->U32(0);
            continue;
        }
        w->U32(1);
        w->Text(value, ParamValueSize);
    }
    w->U32(offset_in_body(block, block->ResumePos));
    w->U32(offset_in_body(block, block->WhileCondition));
    // A loop end counts only together with its condition; the reader applies the same rule.
    w->U32(block->WhileCondition ? offset_in_body(block, block->WhileEnd) : 0);
    w->U32(offset_in_body(block, block->Reserved1[0]));
    w->U32(offset_in_body(block, block->Reserved1[1]));
    w->U32(offset_in_body(block, block->SelectStart));
    w->U32(offset_in_body(block, block->SelectEnd));
    w->U32(identity_of(block->Callee));
    w->U32(identity_of(block->Caller));
}

// The content after the header; 0 when the read progress of a block cannot be recorded.
int write_contexts(Writer* w) {
    for (const ScriptContext* c = &MainScriptContext; c; c = c->NextContext) {
        if (!c->InUse)
            continue;
        write_file_table(w, c);
        write_context_record(w, c);
        for (const ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock) {
            // Progress is recorded only in the pass that has a buffer, so measuring changes
            // nothing and a block is not recorded twice for one snapshot. A block whose FileIndex
            // is out of range is stored without a progress entry.
            if (w->Data && records_progress(b) && b->FileIndex >= 0 &&
                b->FileIndex < ContextFileSlots &&
                !UpdateReadProgress(c->Files[b->FileIndex].Path, b->BlockName,
                                    offset_in_body(b, b->ResumePos)))
                return 0;
            write_block_record(w, b);
        }
    }
    return 1;
}

// Reads inside [Position, End); every call fails (0) rather than pass the end.
struct Reader {
    const uint8_t* Position;
    const uint8_t* End;

    size_t Left() const { return static_cast<size_t>(End - Position); }
    bool U32(uint32_t* v) {
        if (Left() < 4)
            return false;
        *v = ReadU32Le(Position);
        Position += 4;
        return true;
    }
    bool I32(int32_t* v) {
        uint32_t u = 0;
        if (!U32(&u))
            return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    // A text followed by four zero bytes into `out` (`field` bytes with its terminator). A text
    // that does not fit its field, or has no four zero bytes behind it, fails.
    bool Text(char* out, size_t field) {
        // The search covers at most `field` bytes, so a terminator it finds is at index field - 1
        // or earlier, and the text with its zero fits `out`.
        const size_t limit = Left() < field ? Left() : field;
        const void* zero = std::memchr(Position, 0, limit);
        if (!zero)
            return false;
        const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - Position);
        // Position[n] is already known to be zero. The length test comes first so that the three
        // bytes after it are read only inside the data.
        if (Left() < n + 4 || Position[n + 1] || Position[n + 2] || Position[n + 3])
            return false;
        std::memcpy(out, Position, n);
        out[n] = 0;
        Position += n + 4;
        return true;
    }
};

// The value is cast straight to BlockState later, so a number outside this list has to be turned
// away here.
bool is_block_state(uint32_t v) {
    switch (v) {
    case BlockDone:
    case BlockRunning:
    case BlockCallPending:
    case BlockProcessCreated:
    case BlockProcessAtBegin:
    case BlockOpenRequested:
    case BlockStartRequested:
    case BlockPaused:
    case BlockResumeRequested:
    case BlockProcessEnded:
        return true;
    default:
        return false;
    }
}

// The file table of one context: each stored file registered with its saved text.
bool read_file_table(Reader* r, ScriptContext* context) {
    for (int slot = 0; slot < ContextFileSlots; ++slot) {
        uint32_t present = 0;
        if (!r->U32(&present) || present > 1)
            return false;
        if (!present)
            continue;
        char path[FilePathCapacity];
        uint32_t length = 0;
        // The length is compared with the bytes left before the cursor moves. AddSnapshotFile is
        // not told the saved slot number, so only the order of the stored files carries over.
        if (!r->Text(path, sizeof path) || !path[0] || !r->U32(&length) || length > r->Left())
            return false;
        const char* text = reinterpret_cast<const char*>(r->Position);
        r->Position += length;
        if (AddSnapshotFile(path, text, length, context) < 0)
            return false;
    }
    return true;
}

// The links stay plain numbers in the Saved fields for now, because the blocks and contexts they
// refer to may not have been read yet.
bool read_context_record(Reader* r, ScriptContext* context) {
    int32_t inUse = 0;
    int32_t running = 0;
    if (!r->I32(&context->SavedAddress) || !r->I32(&context->SavedId) || !r->I32(&inUse) ||
        !r->I32(&running) || !r->I32(&context->SavedEntryBlock) ||
        !r->I32(&context->SavedCalledContext) || !r->I32(&context->SavedCallerContext))
        return false;
    // Only contexts in use are stored.
    if (context->SavedAddress == 0 || inUse != 1 || (running != 0 && running != 1))
        return false;
    context->Running.store(running);
    return true;
}

// The end (terminator) of the text a block was parsed from; null when it has none.
ScriptPos text_end(const ScriptContext* context, const ScriptBlock* block) {
    // Also makes sure that the body starts inside the buffer of its file, so the distance from
    // BodyStart to the end cannot be negative in body_position.
    if (!block->BodyStart || block->FileIndex < 0 || block->FileIndex >= ContextFileSlots)
        return nullptr;
    const FileObject& file = context->Files[block->FileIndex];
    if (!file.DataBuffer || block->BodyStart < file.DataBuffer ||
        block->BodyStart > file.DataBuffer + file.DataSize)
        return nullptr;
    return file.DataBuffer + file.DataSize;
}

// The saved position of a block: body start plus the offset, which must stay inside the text
// of its file. A zero offset is `zero` (the body start or none).
bool body_position(ScriptPos end, const ScriptBlock* block, uint32_t offset, ScriptPos zero,
                   ScriptPos* out) {
    if (offset == 0) {
        *out = zero;
        return true;
    }
    // With a body that starts 100 bytes into a 500-byte text, offset 400 is accepted as the
    // position of the terminator and 401 fails. A block without a text end accepts no offset but
    // 0.
    if (!end || offset > static_cast<size_t>(end - block->BodyStart))
        return false;
    *out = block->BodyStart + offset;
    return true;
}

// Lays one saved block record over the freshly parsed block; its name must be the block's.
bool read_block_record(Reader* r, const ScriptContext* context, ScriptBlock* block) {
    char name[BlockNameSize];
    char folder[ObjectFolderSize];
    // Records carry no index: the first belongs to the first parsed block, the second to the next.
    // The name comparison notices when the two lists drift apart.
    if (!r->Text(name, sizeof name) || std::strcmp(name, block->BlockName) != 0 ||
        !r->Text(folder, sizeof folder))
        return false;
    int32_t identity = 0;
    int32_t inUse = 0;
    uint32_t state = 0;
    int32_t deleteAtEnd = 0;
    int32_t reserved = 0;
    uint32_t runMode = 0;
    uint32_t thread = 0;
    if (!r->I32(&identity) || !r->I32(&inUse) || !r->U32(&state) || !r->I32(&deleteAtEnd) ||
        !r->I32(&reserved) || !r->U32(&runMode) || !r->U32(&thread))
        return false;
    if (identity == 0 || (inUse != 0 && inUse != 1) || !is_block_state(state) ||
        (runMode != RunModeNormal && runMode != RunModeProcess))
        return false;
    char values[MaxBlockParams][ParamValueSize] = {};
    bool present[MaxBlockParams] = {};
    for (int i = 0; i < MaxBlockParams; ++i) {
        uint32_t flag = 0;
        if (!r->U32(&flag) || flag > 1)
            return false;
        present[i] = flag == 1;
        if (present[i] && !r->Text(values[i], ParamValueSize))
            return false;
    }
    uint32_t offsets[kPositionCount] = {};
    for (uint32_t& offset : offsets)
        if (!r->U32(&offset))
            return false;
    ScriptPos positions[kPositionCount] = {};
    const ScriptPos end = text_end(context, block);
    // Index 0 is ResumePos, the one position for which offset 0 means the start of the body. For
    // the others it means none.
    for (int i = 0; i < kPositionCount; ++i)
        if (!body_position(end, block, offsets[i], i == 0 ? block->BodyStart : nullptr,
                           &positions[i]))
            return false;
    int32_t callee = 0;
    int32_t caller = 0;
    if (!r->I32(&callee) || !r->I32(&caller))
        return false;

    // Nothing can fail from here on. Every field was read into locals and checked first, so a
    // refused record leaves the block as it was parsed.
    std::memcpy(block->ObjectFolder, folder, sizeof folder);
    block->SavedAddress = identity;
    block->InUse = inUse;
    block->State = static_cast<BlockState>(state);
    block->DeleteObjectsAtEnd = deleteAtEnd;
    block->Reserved0 = reserved;
    block->RunMode = static_cast<BlockRunMode>(runMode);
    // The saved thread handle belonged to the process that saved; the block gets its new thread
    // when its process node is replayed.
    block->ProcessThread = plat::kNoHandle;
    for (int i = 0; i < MaxBlockParams; ++i)
        if (present[i])
            std::memcpy(block->ParamValues[i], values[i], ParamValueSize);
    // Cursor is not stored on its own; it starts again at the resume position.
    block->ResumePos = block->Cursor = positions[0];
    block->WhileCondition = positions[1];
    block->WhileEnd = positions[1] ? positions[2] : nullptr;
    block->Reserved1[0] = positions[3];
    block->Reserved1[1] = positions[4];
    block->SelectStart = positions[5];
    block->SelectEnd = positions[6];
    block->SavedCallee = callee;
    block->SavedCaller = caller;
    return true;
}

// The block of the context saved with that identity; null for 0 or none.
ScriptBlock* block_by_saved_identity(ScriptContext* context, int32_t identity) {
    if (identity == 0)
        return nullptr;
    for (ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock)
        if (b->SavedAddress == identity)
            return b;
    return nullptr;
}

ScriptContext* context_by_saved_identity(ScriptContext* head, int32_t identity) {
    if (identity == 0)
        return nullptr;
    for (ScriptContext* c = head; c; c = c->NextContext)
        if (c->SavedAddress == identity)
            return c;
    return nullptr;
}

// A link to the record itself would have a thread step into the same block or context forever.
void relink(ScriptContext* head) {
    // Needs all contexts to be read already. Entry blocks and block links are looked up within
    // their own context, context links along the whole chain. An identity that matches no record
    // gives null.
    for (ScriptContext* c = head; c; c = c->NextContext) {
        c->EntryBlock = block_by_saved_identity(c, c->SavedEntryBlock);
        for (ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock) {
            ScriptBlock* callee = block_by_saved_identity(c, b->SavedCallee);
            ScriptBlock* caller = block_by_saved_identity(c, b->SavedCaller);
            b->Callee = callee != b ? callee : nullptr;
            b->Caller = caller != b ? caller : nullptr;
        }
    }
    for (ScriptContext* c = head; c; c = c->NextContext) {
        ScriptContext* called = context_by_saved_identity(head, c->SavedCalledContext);
        ScriptContext* caller = context_by_saved_identity(head, c->SavedCallerContext);
        c->CalledContext = called != c ? called : nullptr;
        c->CallerContext = caller != c ? caller : nullptr;
    }
}

// The buffer can be longer than its content because of the flat room per record. The restore
// accepts a tail of zeros and takes any other byte there as a mismatch.
bool rest_is_zero(const Reader& r) {
    for (const uint8_t* p = r.Position; p < r.End; ++p)
        if (*p)
            return false;
    return true;
}

// Stops every script; before the first game start no script thread exists, so the contexts
// built here are freed directly.
int fail_restore() {
    StopAllScripts();
    // Without a script event StartMainScript has not done its set-up, and StopAllScripts has
    // returned without freeing anything. The loop below counts on FreeContext taking the freed
    // context out of the chain.
    if (ScriptEvent() == plat::kNoHandle) {
        ScriptContext* head = CurrentChainHead();
        while (head->NextContext)
            FreeContext(head->NextContext);
        if (head->InUse)
            FreeContext(head);
    }
    return 0;
}

bool rebuild_contexts(Reader* r, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Appending behind the last context keeps the saved order. The files must come before the
        // block records, because registering them is what creates the blocks that those records
        // are laid over.
        ScriptContext* context = AllocateContext(LastContext());
        if (!context || !read_file_table(r, context) || !read_context_record(r, context))
            return false;
        for (ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock)
            if (!read_block_record(r, context, b))
                return false;
        if (!MakeContextId(context))
            return false;
    }
    return rest_is_zero(*r);
}

} // namespace

uint8_t* BuildScriptSnapshot(uint32_t* size) {
    if (size)
        *size = 0;
    uint64_t contexts = 0;
    uint64_t blocks = 0;
    uint64_t texts = 0;
    for (const ScriptContext* c = &MainScriptContext; c; c = c->NextContext) {
        if (!c->InUse)
            continue;
        ++contexts;
        for (const ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock)
            ++blocks;
        for (int slot = 0; slot < ContextFileSlots; ++slot)
            if (stores_file(c, slot))
                texts += c->Files[slot].DataSize;
    }
    // Without a context there is nothing a load could resume.
    if (contexts == 0)
        return nullptr;
    Writer measure;
    write_contexts(&measure);
    // One context with three blocks and 5000 bytes of text gives 1024 * 4 + 5000 + 16 = 9112
    // bytes. Long paths or parameters can need more, and then the measured size is used. The sums
    // are 64 bits wide so that the limit test sees the true total.
    uint64_t length = kRoomPerRecord * (contexts + blocks) + texts + kHeaderSize;
    if (length < kHeaderSize + measure.Position)
        length = kHeaderSize + measure.Position;
    if (length > UINT32_MAX)
        return nullptr;
    auto* buffer = static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(length)));
    if (!buffer)
        return nullptr;
    Writer w;
    w.Data = buffer;
    w.Bytes(kMagic, 4);
    w.U32(SaveFileMarker);
    w.U32(static_cast<uint32_t>(length));
    w.U32(static_cast<uint32_t>(contexts));
    // The read progress is saved after the blocks have updated it. If either step fails, the
    // buffer is dropped, so the caller does not get a snapshot without its progress.
    if (!write_contexts(&w) || !SaveReadProgress()) {
        FreeBlock(buffer);
        return nullptr;
    }
    if (size)
        *size = static_cast<uint32_t>(length);
    return buffer;
}

int RestoreScriptSnapshot(const uint8_t* buffer, uint32_t size) {
    // BuildScriptPath puts CurrentPath in front of a path, so a folder left over from the earlier
    // run would end up in the include paths resolved below.
    Settings.CurrentPath[0] = 0;
    ScriptContext* head = CurrentChainHead();
    if (head->InUse || head->NextContext)
        StopAllScripts();
    // A chain that still holds contexts after the stop is not built over; a thread may still be
    // using them.
    if (head->InUse || head->NextContext)
        return fail_restore();
    Reader r{buffer, buffer ? buffer + size : nullptr};
    uint32_t marker = 0;
    uint32_t length = 0;
    uint32_t count = 0;
    if (!buffer || size < kHeaderSize || std::memcmp(buffer, kMagic, 4) != 0)
        return fail_restore();
    r.Position += 4;
    // The count is limited by how many of the smallest contexts fit into the bytes after the
    // header, so an absurd count fails before a context is allocated. A bare header of 16 bytes
    // allows 0 contexts and is refused.
    if (!r.U32(&marker) || marker != SaveFileMarker || !r.U32(&length) || length != size ||
        !r.U32(&count) || count == 0 || count > (size - kHeaderSize) / kMinContextBytes)
        return fail_restore();
    if (!rebuild_contexts(&r, count))
        return fail_restore();
    relink(head);
    // The first context marked as running is where the thread goes on, which may be a called one
    // further down the chain. The handle is still kept in the head, where collect_threads looks
    // for it.
    ScriptContext* running = head;
    while (running && !running->Running.load())
        running = running->NextContext;
    if (!running)
        return fail_restore();
    // The last argument 0 leaves the thread suspended, so head->Thread is set before the script
    // moves.
    const plat::Handle thread = StartThread(MainScriptThread, running, 0);
    if (thread == plat::kNoHandle)
        return fail_restore();
    head->Thread = thread;
    return 1;
}

} // namespace q2
