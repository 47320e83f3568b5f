// SDL2, loaded when the window or the sound first needs it rather than at
// start-up: it and the display and sound libraries behind it are half of
// what a start would load, and the command-line modes draw into files
// without them. The calls of window.cpp and wave_output.cpp go through this
// table (g_sdl.CreateWindow for SDL_CreateWindow).
#pragma once
#include <SDL.h>

struct SdlApi {
  decltype(&::SDL_AddTimer) AddTimer;
  decltype(&::SDL_CaptureMouse) CaptureMouse;
  decltype(&::SDL_ClearQueuedAudio) ClearQueuedAudio;
  decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&::SDL_CreateRenderer) CreateRenderer;
  decltype(&::SDL_CreateTexture) CreateTexture;
  decltype(&::SDL_CreateWindow) CreateWindow;
  decltype(&::SDL_Delay) Delay;
  decltype(&::SDL_DestroyTexture) DestroyTexture;
  decltype(&::SDL_EventState) EventState;
  decltype(&::SDL_FreeSurface) FreeSurface;
  decltype(&::SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
  decltype(&::SDL_GetDisplayDPI) GetDisplayDPI;
  decltype(&::SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
  decltype(&::SDL_GetError) GetError;
  decltype(&::SDL_GetQueuedAudioSize) GetQueuedAudioSize;
  decltype(&::SDL_GetRendererOutputSize) GetRendererOutputSize;
  decltype(&::SDL_GetWindowFlags) GetWindowFlags;
  decltype(&::SDL_GetWindowSize) GetWindowSize;
  decltype(&::SDL_Init) Init;
  decltype(&::SDL_InitSubSystem) InitSubSystem;
  decltype(&::SDL_LoadBMP_RW) LoadBMP_RW;
  decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&::SDL_PushEvent) PushEvent;
  decltype(&::SDL_QueueAudio) QueueAudio;
  decltype(&::SDL_QuitSubSystem) QuitSubSystem;
  decltype(&::SDL_RWFromConstMem) RWFromConstMem;
  decltype(&::SDL_RaiseWindow) RaiseWindow;
  decltype(&::SDL_RegisterEvents) RegisterEvents;
  decltype(&::SDL_RenderClear) RenderClear;
  decltype(&::SDL_RenderCopy) RenderCopy;
  decltype(&::SDL_RenderPresent) RenderPresent;
  decltype(&::SDL_RestoreWindow) RestoreWindow;
  decltype(&::SDL_SetError) SetError;
  decltype(&::SDL_SetHint) SetHint;
  decltype(&::SDL_SetRenderDrawColor) SetRenderDrawColor;
  decltype(&::SDL_SetWindowIcon) SetWindowIcon;
  decltype(&::SDL_SetWindowMinimumSize) SetWindowMinimumSize;
  decltype(&::SDL_SetWindowSize) SetWindowSize;
  decltype(&::SDL_ShowSimpleMessageBox) ShowSimpleMessageBox;
  decltype(&::SDL_ShowWindow) ShowWindow;
  decltype(&::SDL_StartTextInput) StartTextInput;
  decltype(&::SDL_UpdateTexture) UpdateTexture;
  decltype(&::SDL_WaitEvent) WaitEvent;
  decltype(&::SDL_WasInit) WasInit;
  decltype(&::SDL_free) free;
};

// The table; filled by sdl_ready, usable only after it said true.
extern SdlApi g_sdl;

// Load SDL once (any thread); false when it cannot be loaded.
bool sdl_ready();
