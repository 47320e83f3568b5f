// The build's version: the project's version number, followed by the short
// commit in brackets when it was built from a git checkout
// ("1.0.0 (3f2a9c1)"), else the number alone. Written at build time, so a
// new commit changes it.
#pragma once

const char* app_version();
