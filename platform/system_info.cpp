/*
 * Gathers a text description of the machine into the caller's fixed-size fields. The sources are
 * read independently: proc_value picks a value out of a /proc file, and copy_field puts the text
 * into the record. A source that gives nothing leaves its field empty or shorter, and the call
 * still returns 1.
 */
#include "platform/system_info.h"

#include <SDL.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace plat {

namespace {

// Text longer than the field is cut to size - 1 characters and still ends in a zero byte.
void copy_field(char* field, size_t size, const std::string& text) {
    std::snprintf(field, size, "%s", text.c_str());
}

// The value after the colon of the first line starting with key.
std::string proc_value(const char* file, const char* key) {
    std::ifstream in(file);
    std::string line;
    size_t keyLength = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, keyLength, key) != 0)
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Skips the padding after the colon: "MemTotal:   16384256 kB" gives "16384256 kB".
        size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

} // namespace

int ReadSystemInformation(SystemInformation* info) {
    if (!info)
        return 1;
    std::memset(info, 0, sizeof(*info));
    utsname names;
    if (uname(&names) == 0)
        copy_field(info->Os, sizeof(info->Os),
                   std::string(names.sysname) + " " + names.release + " " + names.machine);
    copy_field(info->Cpu, sizeof(info->Cpu), proc_value("/proc/cpuinfo", "model name"));
    std::string memory = proc_value("/proc/meminfo", "MemTotal");
    if (!memory.empty()) {
        // atol stops at the unit, so "16384256 kB" gives 16384256, and the division rounds down to
        // "16000MB RAM".
        long kib = std::atol(memory.c_str());
        copy_field(info->Memory, sizeof(info->Memory), std::to_string(kib / 1024) + "MB RAM");
    }
    SDL_version linked;
    SDL_GetVersion(&linked);
    std::string graphics = "SDL " + std::to_string(linked.major) + "." +
                           std::to_string(linked.minor) + "." + std::to_string(linked.patch);
    // SDL names no driver until the subsystem is initialised, so a null name has to be left out.
    if (const char* video = SDL_GetCurrentVideoDriver())
        graphics += std::string(" video ") + video;
    if (const char* audio = SDL_GetCurrentAudioDriver())
        graphics += std::string(" audio ") + audio;
    copy_field(info->Graphics, sizeof(info->Graphics), graphics);
    if (const char* video = SDL_GetCurrentVideoDriver()) {
        std::string description = video;
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetNumVideoDisplays() > 0)
            if (const char* display = SDL_GetDisplayName(0))
                description += std::string(" ") + display;
        copy_field(info->Video, sizeof(info->Video), description);
    }
    return 1;
}

} // namespace plat
