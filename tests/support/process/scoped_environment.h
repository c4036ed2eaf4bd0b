// Environment variables set or removed for one scope and restored when it ends. The platform
// reads them when a session or a conversion starts, so a test changes them only while no
// request of the process runs.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::test {

// The variables through which libcurl-based software picks or bypasses a proxy.
inline const std::vector<std::string> &proxyVariables() {
    static const std::vector<std::string> names = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                   "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                                   "no_proxy",    "NO_PROXY"};
    return names;
}

// A variable's wanted value; nullopt removes it.
struct EnvironmentSetting {
    std::string name;
    std::optional<std::string> value;
};

class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    explicit ScopedEnvironment(const std::vector<EnvironmentSetting> &settings) { apply(settings); }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    // Restores in the reverse order of the changes, so a variable changed twice ends as it
    // was before the first change.
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            assign(it->name, it->value);
        }
    }

    ScopedEnvironment &apply(const EnvironmentSetting &setting) {
        const char *old = std::getenv(setting.name.c_str());
        saved_.push_back({setting.name, old ? std::optional<std::string>(old) : std::nullopt});
        assign(setting.name, setting.value);
        return *this;
    }
    ScopedEnvironment &apply(const std::vector<EnvironmentSetting> &settings) {
        for (const auto &setting : settings) {
            apply(setting);
        }
        return *this;
    }
    ScopedEnvironment &set(const std::string &name, const std::string &value) {
        return apply({name, value});
    }
    ScopedEnvironment &unset(const std::string &name) { return apply({name, std::nullopt}); }

    // No proxy from the environment: loopback tests reach the test server directly, whatever
    // proxy the caller's shell names.
    ScopedEnvironment &withoutProxies() {
        for (const std::string &name : proxyVariables()) {
            unset(name);
        }
        return *this;
    }

  private:
    static void assign(const std::string &name, const std::optional<std::string> &value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

    std::vector<EnvironmentSetting> saved_;
};

}  // namespace tavrel::test
