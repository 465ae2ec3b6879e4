#pragma once
// What the machine is, for the information system variables: operating system, processor,
// memory, the graphics stack and the video device.
#include <cstddef>

namespace plat {

struct SystemInformation {
    char Os[128];
    char Cpu[128];
    char Memory[128];
    char Graphics[128]; // the media layer and its drivers, in the place of the DirectX version
    char Video[512];
};

// Fills every field it can read (from uname, /proc/cpuinfo, /proc/meminfo and the media
// layer's driver names); fields it cannot read stay empty. Always 1.
int ReadSystemInformation(SystemInformation* info);

} // namespace plat
