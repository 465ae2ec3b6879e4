#pragma once
// Environment variables set or cleared for one test and put back when the guard goes.
#include <cstdlib>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Sets or clears environment variables for one test and puts them back afterwards.
class Environment {
  public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    void Set(const char* name, const std::string& value) {
        Remember(name);
        setenv(name, value.c_str(), 1);
    }
    void Clear(const char* name) {
        Remember(name);
        unsetenv(name);
    }
    ~Environment() {
        for (auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

  private:
    void Remember(const char* name) {
        for (auto& entry : saved_)
            if (entry.first == name)
                return;
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace testsupport
