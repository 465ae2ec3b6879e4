/*
 * Turns images into image cache files and back, makes the save thumbnail, and forms and takes
 * apart the names these files go by. Writing lays out a header and the visible rows in one buffer,
 * which a file object then packs and writes; reading loads the file and checks the header before
 * building an image. A picture can also be written under a staged name beside its target while
 * being packed for the target's name. The name functions come in pairs that undo each other, so a
 * change to one side must be made to the other.
 */
#include "graphics/image_cache.h"

#include "core/byte_order.h"
#include "core/file_object.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/fs.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace q2 {

namespace {

constexpr char ImageFileMagic[4] = {'Q', 'M', 'S', 'I'};

} // namespace

// On success the caller owns *out and frees it with FreeBlock; on failure neither output is
// written. The spare rows are not stored.
int BuildImageFileData(const Image* image, uint8_t** out, size_t* out_size) {
    if (!image || !image->rows || !out || !out_size || image->width <= 0 || image->height <= 0)
        return 0;
    size_t row_bytes = static_cast<size_t>(image->width) * 4;
    size_t size = ImageFileHeaderSize + row_bytes * static_cast<size_t>(image->height);
    auto* data = static_cast<uint8_t*>(AllocBlock(size));
    if (!data)
        return 0;
    std::memcpy(data, ImageFileMagic, 4);
    // Fields are packed without padding: marker at 4, two-byte format at 8, then width, original
    // width, height and original height from 10, 14, 18 and 22. ParseImageFileData reads the same
    // offsets, so both must change together.
    WriteU32Le(data + 4, SaveFileMarker);
    WriteU16Le(data + 8, static_cast<uint16_t>(image->format));
    WriteU32Le(data + 10, static_cast<uint32_t>(image->width));
    WriteU32Le(data + 14, static_cast<uint32_t>(image->original_width));
    WriteU32Le(data + 18, static_cast<uint32_t>(image->height));
    WriteU32Le(data + 22, static_cast<uint32_t>(image->original_height));
    for (int y = 0; y < image->height; ++y)
        std::memcpy(data + ImageFileHeaderSize + row_bytes * y, image->rows[y], row_bytes);
    *out = data;
    *out_size = size;
    return 1;
}

Image* ParseImageFileData(const uint8_t* data, size_t size) {
    if (!data || size < ImageFileHeaderSize || std::memcmp(data, ImageFileMagic, 4) != 0 ||
        ReadU32Le(data + 4) != SaveFileMarker)
        return nullptr;
    uint32_t width = ReadU32Le(data + 10);
    uint32_t height = ReadU32Le(data + 18);
    // The sizes are compared as unsigned, so a value that would be negative as int32_t is above
    // ImageMaxSide and is refused too. The largest pixel_bytes is then 16384 * 4 * 16384, or 2^30.
    if (width == 0 || width > ImageMaxSide || height == 0 || height > ImageMaxSide)
        return nullptr;
    size_t pixel_bytes = static_cast<size_t>(width) * 4 * height;
    // The subtraction cannot wrap, as size was checked against the header above. Bytes after the
    // pixels are ignored.
    if (size - ImageFileHeaderSize < pixel_bytes)
        return nullptr;
    Image* image = AllocImage();
    if (!image)
        return nullptr;
    image->format = static_cast<ImageFormat>(ReadU16Le(data + 8));
    image->width = static_cast<int32_t>(width);
    image->original_width = static_cast<int32_t>(ReadU32Le(data + 14));
    image->height = static_cast<int32_t>(height);
    image->original_height = static_cast<int32_t>(ReadU32Le(data + 22));
    image->pixels = AllocImagePixels(image->width, image->height);
    if (!image->pixels || !BuildRowTable(image)) {
        DestroyImage(&image);
        return nullptr;
    }
    // One copy is enough because the stored rows and the image's rows are both width * 4 bytes
    // apart. The spare rows keep their zeros.
    std::memcpy(image->pixels, data + ImageFileHeaderSize, pixel_bytes);
    return image;
}

namespace {

// The cache file written at `path`, packed as the file of `named` (the name keys the packing).
int write_image_file(const char* path, const char* named, const Image* image) {
    if (!path || !*path || !named || !image)
        return 0;
    FileObject file;
    if (!OpenFileObject(&file, path))
        return 0;
    int ok = 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    // The size limit is there because DataSize holds only 32 bits.
    if (file.FileOpCreate(&file) && BuildImageFileData(image, &data, &size) && size <= UINT32_MAX) {
        const size_t length = strnlen(named, sizeof file.Path - 1);
        // The file was created under path; from here on the object carries the final name, so a
        // staged picture is packed for the name it will have once the save commits. This must
        // happen before FileOpPack.
        std::memcpy(file.Path, named, length);
        file.Path[length] = 0;
        file.DataBuffer = reinterpret_cast<char*>(data);
        file.DataSize = static_cast<uint32_t>(size);
        // The file object holds the buffer now, so the local pointer is dropped to keep FreeBlock
        // below from freeing it as well.
        data = nullptr;
        if (file.FileOpPack(&file) &&
            file.FileOpWrite(&file, file.DataBuffer, 1, file.DataSize) == file.DataSize)
            ok = file.FileOpClose(&file) == 0;
    }
    FreeBlock(data);
    // Each failure after the file was opened ends up here, and the abandon has to come before the
    // release while the object is still usable.
    if (!ok)
        AbandonFileWrite(&file);
    file.FileOpRelease(&file);
    return ok;
}

} // namespace

int WriteImageFile(const char* path, const Image* image) {
    return write_image_file(path, path, image);
}

int WriteStagedImageFile(const char* path, const Image* image) {
    // Tested here because StagedSavePath takes a string_view, which may not be built from a null
    // pointer.
    if (!path)
        return 0;
    // The temporary string lives until the call returns, so its c_str() stays valid throughout the
    // write.
    return write_image_file(StagedSavePath(path).c_str(), path, image);
}

// Returns null both for a file that cannot be loaded and for one in another format;
// LoadImageByName relies on this to go on to the decoders. The parser copies the pixels out, so
// the file can be released before the image is returned.
Image* ReadImageFile(const char* path) {
    if (!path || !*path)
        return nullptr;
    FileObject file;
    if (!OpenFileObject(&file, path))
        return nullptr;
    Image* image = nullptr;
    if (file.FileOpLoad(&file))
        image =
            ParseImageFileData(reinterpret_cast<const uint8_t*>(file.DataBuffer), file.DataSize);
    file.FileOpRelease(&file);
    return image;
}

Image* CreateScreenThumbnail() {
    const Image* snapshot = Screen().ScreenSnapshot;
    // A game that saves from its own script before any system screen has no snapshot: the
    // picture on screen now stands in for it.
    Image* capture = nullptr;
    if (!snapshot || !snapshot->rows) {
        // CaptureScreenImage would still return an image without this slot, only an all-zero one,
        // so the case is caught here.
        if (!Screen().slots.ScreenLockSlot)
            return nullptr;
        capture = CaptureScreenImage(ScreenWidth);
        if (!capture)
            return nullptr;
        snapshot = capture;
    }
    Image* image = AllocImage();
    if (image) {
        image->format = ImageFormatCapture;
        image->width = image->original_width = ThumbnailWidth;
        image->height = image->original_height = ThumbnailHeight;
        image->pixels = AllocImagePixels(ThumbnailWidth, ThumbnailHeight);
        if (!image->pixels || !BuildRowTable(image))
            DestroyImage(&image);
    }
    // The failed set-up above also arrives here, because DestroyImage nulls image. Only the
    // capture made here is destroyed; the screen's own snapshot is merely borrowed.
    if (!image) {
        DestroyImage(&capture);
        return nullptr;
    }
    // Takes every ThumbnailStep-th pixel of every ThumbnailStep-th row, with no averaging. The
    // second limits stop at the edge of a smaller snapshot, and thumbnail pixels past it stay
    // zero.
    for (int y = 0; y < ThumbnailHeight && y * ThumbnailStep < snapshot->height; ++y) {
        for (int x = 0; x < ThumbnailWidth && x * ThumbnailStep < snapshot->width; ++x) {
            uint32_t word = ImagePixel(snapshot, x * ThumbnailStep, y * ThumbnailStep);
            SetImagePixel(image, x, y, word | 0xFF000000u);
        }
    }
    DestroyImage(&capture);
    return image;
}

namespace {

// "_", the slot's number in four digits, the extension.
constexpr int CachedPictureDigits = 4;
constexpr std::string_view CachedPictureExtension = ".qmf";

} // namespace

// Slot 7 gives "_0007.qmf". The padding sets a minimum width, so a slot above 9999 gets a fifth
// digit, and CachedPictureSlot then no longer finds the underscore where it looks.
std::string CachedPictureSuffix(int slot) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%0*d%.*s", CachedPictureDigits, slot,
                  static_cast<int>(CachedPictureExtension.size()), CachedPictureExtension.data());
    return suffix;
}

// Reads back what CachedPictureSuffix wrote: "0000123456_0007.qmf" gives 7. A result of 0 means no
// match, so a picture numbered 0 cannot be told from a foreign name.
int CachedPictureSlot(std::string_view name) {
    constexpr size_t Digits = CachedPictureDigits;
    constexpr size_t Suffix = 1 + Digits + CachedPictureExtension.size();
    // A name of at least one byte before the suffix.
    if (name.size() <= Suffix || name[name.size() - Suffix] != '_' ||
        name.substr(name.size() - CachedPictureExtension.size()) != CachedPictureExtension)
        return 0;
    int slot = 0;
    for (char c : name.substr(name.size() - Suffix + 1, Digits)) {
        if (c < '0' || c > '9')
            return 0;
        slot = slot * 10 + (c - '0');
    }
    return slot;
}

namespace {

constexpr std::string_view StagedPrefix = ".";
constexpr std::string_view StagedSuffix = ".new";

// Where the name of a path starts: after the last separator, a trail byte of a double-byte
// character aside.
size_t name_start(std::string_view path) {
    // Stays 0 for a path without a separator, so the whole path is the name. For "save/a.qmf" the
    // result is 5. Stepping by whole characters matters because a Shift-JIS trail byte can have
    // the value of a backslash.
    size_t slash = 0;
    for (size_t i = 0; i < path.size(); i += plat::SjisCharBytes(static_cast<uint8_t>(path[i])))
        if (path[i] == '/' || path[i] == '\\')
            slash = i + 1;
    return slash;
}

} // namespace

std::string CacheNameOf(std::string_view path) {
    return std::string(CacheNamePrefix) + std::string(path.substr(name_start(path)));
}

// Undoes CacheNameOf, returning a view into the caller's text that lives only as long as that
// text. Names with a separator or colon, and the two dot names, give an empty result, so what
// comes back is a plain file name and not a path.
std::string_view CachedPictureOfCacheName(std::string_view cache_name) {
    if (cache_name.substr(0, CacheNamePrefix.size()) != CacheNamePrefix)
        return {};
    const std::string_view name = cache_name.substr(CacheNamePrefix.size());
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\:") != std::string_view::npos)
        return {};
    return name;
}

// "save/a.qmf" becomes "save/.a.qmf.new". The staged file stays in the same folder as its target,
// and the leading dot goes before the name, not before the folder.
std::string StagedSavePath(std::string_view path) {
    const size_t slash = name_start(path);
    return std::string(path.substr(0, slash)) + std::string(StagedPrefix) +
           std::string(path.substr(slash)) + std::string(StagedSuffix);
}

// Expects a bare name without its folder: ".a.qmf.new" gives "a.qmf". The <= also turns down
// "..new", whose target would be empty. The result is a view into name.
std::string_view StagedSaveTarget(std::string_view name) {
    if (name.size() <= StagedPrefix.size() + StagedSuffix.size() ||
        name.substr(0, StagedPrefix.size()) != StagedPrefix ||
        name.substr(name.size() - StagedSuffix.size()) != StagedSuffix)
        return {};
    return name.substr(StagedPrefix.size(),
                       name.size() - StagedPrefix.size() - StagedSuffix.size());
}

// Joins a four-digit try counter, the tick and the slot suffix: counter 0, tick 123456 and slot 7
// give the name "0000123456_0007.qmf". It only finds a name that is free at that moment and
// creates no file. Clock and existence test are passed in, so the naming depends on neither
// directly.
int FormImageCachePath(char* out, size_t capacity, const char* save_folder, int slot,
                       uint32_t (*tick)(), int (*exists)(const char* path)) {
    if (!out || capacity == 0 || !save_folder || !tick || !exists)
        return 0;
    const std::string suffix = CachedPictureSuffix(slot);
    for (int counter = 0; counter < ImageCacheNameTries; ++counter) {
        int length = std::snprintf(out, capacity, "%s/%.*s/%04d%u%s", save_folder,
                                   static_cast<int>(ImagesFolderName.size()),
                                   ImagesFolderName.data(), counter, tick(), suffix.c_str());
        // A name that was cut off must not be used. The search ends here, and out is emptied below
        // so that no partial path is left in it.
        if (length < 0 || static_cast<size_t>(length) >= capacity)
            break;
        if (!exists(out))
            return 1;
    }
    out[0] = 0;
    return 0;
}

int MakeImageCachePath(char* out, size_t capacity, const char* save_folder, int slot) {
    // A staged picture of an unfinished save takes this name when that save commits.
    auto taken = [](const char* path) {
        // Both names are tested, as a path whose staged file is waiting would otherwise look free
        // and be handed out a second time.
        return FileExists(path) || FileExists(StagedSavePath(path).c_str()) ? 1 : 0;
    };
    return FormImageCachePath(out, capacity, save_folder, slot, plat::TimeMs, taken);
}

} // namespace q2
