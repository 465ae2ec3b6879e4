#pragma once
// The rights of a player on the calling thread for as long as the guard lives: a test run by
// root, whom file permissions do not hold, gives up the capabilities that override them, so that
// a folder the test shut to its owner is shut to the code under test as it is to a player. For
// any other user it changes nothing.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

class PlayerRights {
  public:
    PlayerRights() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PlayerRights() {
        if (changed_)
            syscall(SYS_capset, &header_, saved_);
    }
    PlayerRights(const PlayerRights&) = delete;
    PlayerRights& operator=(const PlayerRights&) = delete;

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2] = {};
    bool changed_ = false;
};

} // namespace testsupport
