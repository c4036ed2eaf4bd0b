#pragma once

namespace tavrel::demo {

// The page served for every request: plain ASCII HTML, no trailing newline.
extern const char kDemoPage[];

}  // namespace tavrel::demo
