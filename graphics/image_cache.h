#pragma once
// The image cache file (QMSI inside a QMSF container): pictures made at run time saved with a
// slot, and the slot's 100x75 thumbnail.
//
//   0  "QMSI"            4  u32 SaveFileMarker   8  u16 ImageFormat
//  10  u32 width        14  u32 original width  18  u32 height   22  u32 original height
//  26  width * height * 4 bytes of B, G, R, A, top row first, no spare rows
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace q2 {

struct Image;

inline constexpr size_t ImageFileHeaderSize = 26;
inline constexpr int ThumbnailWidth = 100;
inline constexpr int ThumbnailHeight = 75;
inline constexpr int ThumbnailStep = 8;
// Cache names try counters 0..ImageCacheNameTries-1 before giving up.
inline constexpr int ImageCacheNameTries = 1000;

// The unpacked file content for an image in a new heap block (AllocBlock); 0 without pixels or
// when memory is short.
int BuildImageFileData(const Image* image, uint8_t** out, size_t* out_size);
// A new image with its row table from unpacked file content; null when the data is shorter than
// its header or its pixels, the magic or marker differs, or a side is 0 or over ImageMaxSide.
Image* ParseImageFileData(const uint8_t* data, size_t size);

// Writes the image as a packed cache file (replacing an old one only when complete); 1 only when
// the whole container was written and put in place.
int WriteImageFile(const char* path, const Image* image);
// The same under the path's staged name (StagedSavePath), packed as the file of `path` so that it
// reads back once it has taken that name.
int WriteStagedImageFile(const char* path, const Image* image);
// Reads a cache file into a new image; null for an empty path, a file that cannot be loaded or
// unpacked, or content ParseImageFileData refuses.
Image* ReadImageFile(const char* path);

// Every 8th pixel of every 8th row of the screen snapshot, alpha 255, format 0x13. Before any
// snapshot was taken (no system screen opened yet) the picture on screen is sampled instead.
// Null when there is neither a snapshot nor a screen to read, or when memory is short.
Image* CreateScreenThumbnail();

// The save folder's folder of cached pictures.
inline constexpr std::string_view ImagesFolderName = "images";
// A frames record names a cached picture by its cache name, "images/<file name>": the images
// folder's name, a "/" and the picture's name, relative to the save folder.
inline constexpr std::string_view CacheNamePrefix = "images/";
// The cache name of a cached picture's path: the prefix and what follows the path's last "/" or
// "\" (a trail byte of a double-byte character aside).
std::string CacheNameOf(std::string_view path);
// The picture's name a cache name holds; empty unless it is the prefix and a plain name (none of
// "/", "\" or ":", neither "." nor ".."), so that a record never reaches out of the images folder.
std::string_view CachedPictureOfCacheName(std::string_view cache_name);

// A slot's cached pictures are named "<name>_<slot:04>.qmf" in the save folder's "images" folder:
// the end of such a name for the slot.
std::string CachedPictureSuffix(int slot);
// The slot of a cached picture's name (no folder), its end compared byte for byte; 0 for any
// other name.
int CachedPictureSlot(std::string_view name);
// A save writes each file of the save folder (a slot's file, the common file, a new cached
// picture) under its staged name beside it, "." + name + ".new", and gives it its own name only
// when the save commits: the staged path of a path.
std::string StagedSavePath(std::string_view path);
// For a staged name (no folder), the name it stands for; empty for any other name.
std::string_view StagedSaveTarget(std::string_view name);

// Forms "<save_folder>/images/<counter:04><tick>_<slot:04>.qmf" for the first counter whose name
// does not exist yet, neither as it is nor staged (the tick is re-read for every try). 0 when all
// ImageCacheNameTries names exist or the name does not fit in capacity.
int MakeImageCachePath(char* out, size_t capacity, const char* save_folder, int slot);
// The same with the tick source and the existence test given.
int FormImageCachePath(char* out, size_t capacity, const char* save_folder, int slot,
                       uint32_t (*tick)(), int (*exists)(const char* path));

} // namespace q2
