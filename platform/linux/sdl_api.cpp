// See sdl_api.h.
#include "platform/linux/sdl_api.h"

#include "platform/linux/dynamic_library.h"

SdlApi g_sdl;

namespace {

bool load_sdl() {
  void* lib = dynamic_library_open("libSDL2-2.0.so.0");
  SdlApi& t = g_sdl;
  bool ready = dynamic_library_bind(lib, "SDL_AddTimer", &t.AddTimer) &&
               dynamic_library_bind(lib, "SDL_CaptureMouse", &t.CaptureMouse) &&
               dynamic_library_bind(lib, "SDL_ClearQueuedAudio", &t.ClearQueuedAudio) &&
               dynamic_library_bind(lib, "SDL_CloseAudioDevice", &t.CloseAudioDevice) &&
               dynamic_library_bind(lib, "SDL_CreateRenderer", &t.CreateRenderer) &&
               dynamic_library_bind(lib, "SDL_CreateTexture", &t.CreateTexture) &&
               dynamic_library_bind(lib, "SDL_CreateWindow", &t.CreateWindow) &&
               dynamic_library_bind(lib, "SDL_Delay", &t.Delay) &&
               dynamic_library_bind(lib, "SDL_DestroyTexture", &t.DestroyTexture) &&
               dynamic_library_bind(lib, "SDL_EventState", &t.EventState) &&
               dynamic_library_bind(lib, "SDL_FreeSurface", &t.FreeSurface) &&
               dynamic_library_bind(lib, "SDL_GetCurrentVideoDriver", &t.GetCurrentVideoDriver) &&
               dynamic_library_bind(lib, "SDL_GetDisplayDPI", &t.GetDisplayDPI) &&
               dynamic_library_bind(lib, "SDL_GetDisplayUsableBounds", &t.GetDisplayUsableBounds) &&
               dynamic_library_bind(lib, "SDL_GetError", &t.GetError) &&
               dynamic_library_bind(lib, "SDL_GetQueuedAudioSize", &t.GetQueuedAudioSize) &&
               dynamic_library_bind(lib, "SDL_GetRendererOutputSize", &t.GetRendererOutputSize) &&
               dynamic_library_bind(lib, "SDL_GetWindowFlags", &t.GetWindowFlags) &&
               dynamic_library_bind(lib, "SDL_GetWindowSize", &t.GetWindowSize) &&
               dynamic_library_bind(lib, "SDL_Init", &t.Init) &&
               dynamic_library_bind(lib, "SDL_InitSubSystem", &t.InitSubSystem) &&
               dynamic_library_bind(lib, "SDL_LoadBMP_RW", &t.LoadBMP_RW) &&
               dynamic_library_bind(lib, "SDL_OpenAudioDevice", &t.OpenAudioDevice) &&
               dynamic_library_bind(lib, "SDL_PauseAudioDevice", &t.PauseAudioDevice) &&
               dynamic_library_bind(lib, "SDL_PushEvent", &t.PushEvent) &&
               dynamic_library_bind(lib, "SDL_QueueAudio", &t.QueueAudio) &&
               dynamic_library_bind(lib, "SDL_QuitSubSystem", &t.QuitSubSystem) &&
               dynamic_library_bind(lib, "SDL_RWFromConstMem", &t.RWFromConstMem) &&
               dynamic_library_bind(lib, "SDL_RaiseWindow", &t.RaiseWindow) &&
               dynamic_library_bind(lib, "SDL_RegisterEvents", &t.RegisterEvents) &&
               dynamic_library_bind(lib, "SDL_RenderClear", &t.RenderClear) &&
               dynamic_library_bind(lib, "SDL_RenderCopy", &t.RenderCopy) &&
               dynamic_library_bind(lib, "SDL_RenderPresent", &t.RenderPresent) &&
               dynamic_library_bind(lib, "SDL_RestoreWindow", &t.RestoreWindow) &&
               dynamic_library_bind(lib, "SDL_SetError", &t.SetError) &&
               dynamic_library_bind(lib, "SDL_SetHint", &t.SetHint) &&
               dynamic_library_bind(lib, "SDL_SetRenderDrawColor", &t.SetRenderDrawColor) &&
               dynamic_library_bind(lib, "SDL_SetWindowIcon", &t.SetWindowIcon) &&
               dynamic_library_bind(lib, "SDL_SetWindowMinimumSize", &t.SetWindowMinimumSize) &&
               dynamic_library_bind(lib, "SDL_SetWindowSize", &t.SetWindowSize) &&
               dynamic_library_bind(lib, "SDL_ShowSimpleMessageBox", &t.ShowSimpleMessageBox) &&
               dynamic_library_bind(lib, "SDL_ShowWindow", &t.ShowWindow) &&
               dynamic_library_bind(lib, "SDL_StartTextInput", &t.StartTextInput) &&
               dynamic_library_bind(lib, "SDL_UpdateTexture", &t.UpdateTexture) &&
               dynamic_library_bind(lib, "SDL_WaitEvent", &t.WaitEvent) &&
               dynamic_library_bind(lib, "SDL_WasInit", &t.WasInit) &&
               dynamic_library_bind(lib, "SDL_free", &t.free);
  return ready;
}

}  // namespace

bool sdl_ready() {
  static DynamicLibraryOnce library;
  return dynamic_library_ready(&library, load_sdl);
}
