// Environment variables set or removed for one test and restored afterwards. They are changed
// only while no request of the process runs: the platform reads them when a session or a
// conversion starts.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::integration {

// A variable's wanted value; nullopt removes it.
struct EnvironmentSetting {
    std::string name;
    std::optional<std::string> value;
};

class EnvironmentOverride {
  public:
    EnvironmentOverride() = default;
    explicit EnvironmentOverride(const std::vector<EnvironmentSetting> &settings) {
        for (const auto &setting : settings) {
            apply(setting);
        }
    }
    ~EnvironmentOverride() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->value) {
                ::setenv(it->name.c_str(), it->value->c_str(), 1);
            } else {
                ::unsetenv(it->name.c_str());
            }
        }
    }
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

    void apply(const EnvironmentSetting &setting) {
        const char *old = std::getenv(setting.name.c_str());
        saved_.push_back({setting.name, old ? std::optional<std::string>(old) : std::nullopt});
        if (setting.value) {
            ::setenv(setting.name.c_str(), setting.value->c_str(), 1);
        } else {
            ::unsetenv(setting.name.c_str());
        }
    }

    // Loopback tests reach the test server directly, whatever proxy the caller's shell names.
    void removeProxies() {
        for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
            apply({name, std::nullopt});
        }
    }

  private:
    std::vector<EnvironmentSetting> saved_;
};

}  // namespace tavrel::integration
