// The hooks through which a lower layer lets an upper one act: each lower
// module takes its own with a setter beside its interface, and this one
// function registers them all at start, before anything is drawn or scanned,
// the shared waits' (app/waits.h) among them.
// Tests and tools that drive the modules without app_main call it too.
#pragma once

void app_hooks_register();
