// Configurations for the real peers, written for one test's folder: every path they use lies
// in it, and they listen on 127.0.0.1 only.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel::test {

// What nginx's port 80 does: serve the page, or redirect every request to https on port 443,
// where the page is served with the given certificate.
enum class NginxSite { Page, RedirectToHttps };

// Each access-log line: port, status, request line, User-Agent, Accept-Encoding ("-": absent).
inline const char *kNginxLogFormat =
    "'$server_port $status \"$request\" \"$http_user_agent\" \"$http_accept_encoding\"'";

// nginx as one foreground process (no master, no workers, so no change of user), its temp
// paths, pid file and logs in `folder`, the page in `folder`/html. It runs as root (really, or
// mapped in a user namespace); "user root" keeps it from handing its temp paths to "nobody",
// who has no identity inside a user namespace.
inline std::string nginxConfiguration(const std::string &folder, NginxSite site) {
    std::string plain = site == NginxSite::Page
                            ? "root " + folder + "/html;"
                            : std::string("return 301 https://www.example.com/;");
    return "user root root;\n"
           "master_process off;\n"
           "daemon off;\n"
           "pid " +
           folder +
           "/nginx.pid;\n"
           "error_log " +
           folder +
           "/nginx-error.log info;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "  client_body_temp_path " +
           folder +
           "/body;\n"
           "  proxy_temp_path " +
           folder +
           "/proxy;\n"
           "  fastcgi_temp_path " +
           folder +
           "/fastcgi;\n"
           "  uwsgi_temp_path " +
           folder +
           "/uwsgi;\n"
           "  scgi_temp_path " +
           folder +
           "/scgi;\n"
           "  log_format probe " +
           kNginxLogFormat +
           ";\n"
           "  access_log " +
           folder +
           "/access.log probe;\n"
           "  default_type text/html;\n"
           "  server {\n"
           "    listen 127.0.0.1:80;\n"
           "    server_name www.example.com;\n"
           "    " +
           plain +
           "\n"
           "  }\n"
           "  server {\n"
           "    listen 127.0.0.1:443 ssl;\n"
           "    server_name www.example.com;\n"
           "    ssl_certificate " +
           folder +
           "/server.pem;\n"
           "    ssl_certificate_key " +
           folder +
           "/server.key;\n"
           "    root " +
           folder +
           "/html;\n"
           "  }\n"
           "}\n";
}

// tinyproxy in the foreground (-d) on 127.0.0.1:`port`, accepting loopback clients only and
// tunnelling (CONNECT) to port 443 only.
inline std::string tinyproxyConfiguration(const std::string &folder, uint16_t port) {
    return "Port " + std::to_string(port) + "\n" +
           "Listen 127.0.0.1\n"
           "Timeout 30\n"
           "MaxClients 16\n"
           "Allow 127.0.0.1\n"
           "ConnectPort 443\n"
           "LogLevel Info\n"
           "LogFile \"" +
           folder +
           "/tinyproxy.log\"\n"
           "PidFile \"" +
           folder + "/tinyproxy.pid\"\n";
}

}  // namespace tavrel::test
