// The player's lists: the chapters of the file shown (or the parts of a
// folder audiobook) and its bookmarks. See player_visit.h. A choice plays:
// a seek when the engine already plays the file, else a start there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/bookmarks.h"
#include "audio/decoder.h"
#include "audio/player.h"
#include "audio/player_visit.h"
#include "book/scan.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "ui/list_menu.h"
#include "ui/toast.h"

namespace {

constexpr int kChapterRowsMax = 80;
constexpr size_t kChapterRowSize = 200, kBookmarkRowSize = 360;

constexpr const char* kNoChapters = "This audiobook has no chapters. Press Play once if it has not played yet.";
constexpr const char* kBookmarkLimit = "40 bookmarks is the limit. Remove one first.";
constexpr const char* kBookmarkAdded = "Bookmark added";
constexpr const char* kBookmarkBadName = "This part's file name can't be kept in a bookmark.";
constexpr const char* kPartGone = "That part is no longer in the folder.";

// The rows of the lists (tens of kilobytes: kept off the stack).
struct ListRows {
  char chapter_lines[kChapterRowsMax][kReadLineSize];
  char chapter_labels[kChapterRowsMax][kChapterRowSize];
  AudioBookmarks bookmarks;
  char bookmark_labels[kAudioMaxBookmarks + 1][kBookmarkRowSize];
};

ListRows g_rows;

// The chapters of a file the engine does not hold, from a probe of its
// headers, as the lines the engine would write: in order of start, control
// characters as spaces. Their count.
int probe_chapter_lines(const char* device_path, char (*lines)[kReadLineSize]) {
  char host[kMappedPathMax];
  const char* path = fs_map_path(device_path, host, sizeof host);
  std::vector<std::pair<double, std::string>> chapters;
  if (path) {
    audio_probe_chapters(
        path,
        [](void* context, double start_s, const char* title) {
          auto* list = static_cast<std::vector<std::pair<double, std::string>>*>(context);
          if (list->size() < (size_t)kChapterRowsMax) list->emplace_back(start_s, title);
        },
        &chapters);
  }
  std::stable_sort(chapters.begin(), chapters.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < chapters.size(); i++) {
    for (char& c : chapters[i].second) {
      if ((unsigned char)c < 0x20) c = ' ';
    }
    audio_chapter_line(lines[i], kReadLineSize, chapters[i].first, chapters[i].second.c_str());
  }
  return (int)chapters.size();
}

void chapter_list() {
  PlayerVisit& p = audio_player_visit();
  // "audio.chapters" belongs to the engine's file: another book's chapters
  // would seek that book, or start this one at another book's times. A file
  // the engine does not hold has its chapters read from its headers.
  int count = 0;
  bool published = !p.other_file && std::strcmp(audio_player_published(), p.shown) == 0;
  if (p.this_file || published) {
    count = read_lines(kAudioChaptersPath, g_rows.chapter_lines, kChapterRowsMax, 0);
  } else {
    count = probe_chapter_lines(p.shown, g_rows.chapter_lines);
  }
  if (count == 0) {
    ui_message_wait(kNoChapters, 2600);
    return;
  }
  double starts[kChapterRowsMax];
  ListMenuItem items[kChapterRowsMax];
  for (int i = 0; i < count; i++) {
    const char* title = "";
    starts[i] = audio_chapter_line_parse(g_rows.chapter_lines[i], &title);
    char at[32];
    char* label = g_rows.chapter_labels[i];
    audio_join_labels(label, kChapterRowSize, audio_format_time(at, sizeof at, starts[i]), title);
    items[i] = {label, std::strlen(label)};
  }
  OptionalIndex pick = ui_list_menu("Chapters", items, (size_t)count);
  if (!pick.present) return;
  if (p.this_file && audio_player_seek_here(starts[pick.index])) {
    return;
  } else if (audio_player_start(p.shown, p.shown_length, starts[pick.index], false)) {
    audio_player_poll_started();
  }
}

void parts_list() {
  PlayerVisit& p = audio_player_visit();
  ListMenuItem items[kAudiobookMaxParts];
  for (int k = 0; k < p.part_count; k++) {
    const char* name = path_file_name(library_scan_entries()[p.parts[k]].path);
    items[k] = {name, std::strlen(name)};
  }
  OptionalIndex pick = ui_list_menu("Parts", items, (size_t)p.part_count);
  if (!pick.present) return;
  audio_player_show_part((int)pick.index);
  audio_player_start_shown(-1);
}

void add_bookmark(AudioBookmarks* list) {
  PlayerVisit& p = audio_player_visit();
  if (list->count >= kAudioMaxBookmarks) {
    ui_message_wait(kBookmarkLimit, 2200);
    return;
  }
  const char* name = path_file_name(p.shown);
  if (!audio_bookmark_name_fits(name)) {
    ui_message_wait(kBookmarkBadName, 2200);
    return;
  }
  list->position[list->count] = audio_player_shown_position();
  std::snprintf(list->name[list->count], sizeof list->name[0], "%s", name);
  list->count++;
  if (audio_bookmarks_write(p.key, p.key_length, *list, -1)) ui_message_wait(kBookmarkAdded, 1200);
}

// Plays from a bookmark: a seek for an engine that plays its file, else a
// start there; a toast when its part has left the folder.
void go_to_bookmark(const AudioBookmarks& list, int i) {
  PlayerVisit& p = audio_player_visit();
  const char* name = list.name[i];
  double position = list.position[i];
  if (std::strcmp(name, path_file_name(p.shown)) == 0 && audio_player_seek_here(position)) return;
  if (p.multi) {
    for (int k = 0; k < p.part_count; k++) {
      if (std::strcmp(path_file_name(library_scan_entries()[p.parts[k]].path), name) == 0) audio_player_show_part(k);
    }
  }
  if (std::strcmp(path_file_name(p.shown), name) != 0) {
    ui_message_wait(kPartGone, 2200);
    return;
  }
  audio_player_start_shown(position);
}

}  // namespace

void audio_player_list_screen() {
  if (audio_player_visit().part_count >= 2) {
    parts_list();
  } else {
    chapter_list();
  }
}

void audio_player_bookmarks_screen() {
  PlayerVisit& p = audio_player_visit();
  AudioBookmarks& list = g_rows.bookmarks;
  auto& labels = g_rows.bookmark_labels;
  size_t page = 0;
  for (;;) {
    audio_bookmarks_read(p.key, p.key_length, &list);
    ListMenuItem items[kAudioMaxBookmarks + 1];
    char at[32];
    std::snprintf(labels[0], sizeof labels[0], "Add a bookmark at %s",
                  audio_format_time(at, sizeof at, audio_player_shown_position()));
    items[0] = {labels[0], std::strlen(labels[0])};
    for (int i = 0; i < list.count; i++) {
      std::string name(audio_name_without_extension(list.name[i]));
      audio_join_labels(labels[i + 1], sizeof labels[0], audio_format_time(at, sizeof at, list.position[i]), name.c_str());
      items[i + 1] = {labels[i + 1], std::strlen(labels[i + 1])};
    }
    OptionalIndex pick = ui_list_menu("Bookmarks", items, (size_t)list.count + 1, &page);
    if (!pick.present) return;
    if (pick.index == 0) {
      add_bookmark(&list);
      return;
    }
    int i = (int)pick.index - 1;
    const ListMenuItem actions[] = {{"Go there", 8}, {"Remove this bookmark", 20}};
    OptionalIndex action = ui_list_menu(labels[i + 1], actions, 2);
    if (!action.present) continue;
    if (action.index == 0) {
      go_to_bookmark(list, i);
      return;
    }
    audio_bookmarks_write(p.key, p.key_length, list, i);
  }
}
