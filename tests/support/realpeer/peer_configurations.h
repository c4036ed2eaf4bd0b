// Configurations for the real peers, written for one test's folder: every path they use lies
// in it, and they listen on 127.0.0.1 only.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel::test {

// What nginx's port 80 does: serve the page, or redirect every request to https on port 443,
// where the page is served with the certificate in the folder.
enum class NginxSite { Page, RedirectToHttps };

namespace detail {

// `text` with every "@DIR@" replaced by `folder`.
inline std::string inFolder(std::string text, const std::string &folder) {
    const std::string token = "@DIR@";
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
        text.replace(at, token.size(), folder);
        at += folder.size();
    }
    return text;
}

}  // namespace detail

// nginx as one foreground process (no master, no workers, so no change of user), its temp
// paths, pid file and logs in `folder`, the page in `folder`/html. It runs as root (really, or
// mapped in a user namespace); "user root" keeps it from handing its temp paths to "nobody",
// who has no identity inside a user namespace. Each access-log line holds the port, the
// status, the request line, User-Agent and Accept-Encoding ("-" when absent).
inline std::string nginxConfiguration(const std::string &folder, NginxSite site) {
    const std::string plainSite =
        site == NginxSite::Page ? "root @DIR@/html;" : "return 301 https://www.example.com/;";
    return detail::inFolder(R"(user root root;
master_process off;
daemon off;
pid @DIR@/nginx.pid;
error_log @DIR@/nginx-error.log info;
events { worker_connections 64; }
http {
  client_body_temp_path @DIR@/body;
  proxy_temp_path @DIR@/proxy;
  fastcgi_temp_path @DIR@/fastcgi;
  uwsgi_temp_path @DIR@/uwsgi;
  scgi_temp_path @DIR@/scgi;
  log_format probe '$server_port $status "$request" "$http_user_agent" "$http_accept_encoding"';
  access_log @DIR@/access.log probe;
  default_type text/html;
  server {
    listen 127.0.0.1:80;
    server_name www.example.com;
    )" + plainSite + R"(
  }
  server {
    listen 127.0.0.1:443 ssl;
    server_name www.example.com;
    ssl_certificate @DIR@/server.pem;
    ssl_certificate_key @DIR@/server.key;
    root @DIR@/html;
  }
}
)",
                            folder);
}

// tinyproxy in the foreground (-d) on 127.0.0.1:`port`, accepting loopback clients only and
// tunnelling (CONNECT) to port 443 only.
inline std::string tinyproxyConfiguration(const std::string &folder, uint16_t port) {
    return detail::inFolder("Port " + std::to_string(port) + R"(
Listen 127.0.0.1
Timeout 30
MaxClients 16
Allow 127.0.0.1
ConnectPort 443
LogLevel Info
LogFile "@DIR@/tinyproxy.log"
PidFile "@DIR@/tinyproxy.pid"
)",
                            folder);
}

}  // namespace tavrel::test
