/*
 * Defines the body that demo/main.cpp gives its server as fallback reply.
 */
#include "demo_page.h"

namespace tavrel::demo {

// The extern declaration in the included header gives this const array external linkage; without
// it, main.cpp would not link.
const char kDemoPage[] =
    "<!doctype html>\n"
    "<html>\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Example Domain</title>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Example Domain</h1>\n"
    "<p>Hello from the tavrel demo server. This page came over loopback, through the "
    "proxy settings, without touching the network.</p>\n"
    "<p>tavrel prints it twice: once when the last byte arrives, and once more from its "
    "completion callback.</p>\n"
    "</body>\n"
    "</html>";

}  // namespace tavrel::demo
