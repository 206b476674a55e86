#include "terminal/line_editor.h"

#include <dirent.h>
#include <fcntl.h>
#include <histedit.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "text/program_stop.h"
#include "text/terminal.h"

namespace peltrix::text {
namespace {

constexpr int kHistorySize = 100;

// Splits the prompt into what the editor can print and count itself
// (bytes from 0x20 up, no control codes) and the control sequences behind
// it, which move no cursor (the erase to the line end) and are written
// once the editor has shown the rest. False when a control code stands
// among the characters.
bool SplitPrompt(std::string_view bytes, std::string* shown,
                 std::string* behind) {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
         bytes[i] != 0x7f) {
    ++i;
  }
  shown->assign(bytes.substr(0, i));
  behind->assign(bytes.substr(i));
  // Only escape sequences may follow: ESC [ parameters final.
  while (i < bytes.size()) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      return false;
    }
    i += 2;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
           static_cast<unsigned char>(bytes[i]) < 0x40) {
      ++i;
    }
    if (i >= bytes.size() || static_cast<unsigned char>(bytes[i]) < 0x40 ||
        static_cast<unsigned char>(bytes[i]) > 0x7e) {
      return false;
    }
    ++i;
  }
  return true;
}

// The names in `directory` that begin with `start`, but not "." and "..",
// as the editor's characters.
std::vector<std::wstring> NamesStartingWith(const std::string& directory,
                                            const std::wstring& start) {
  std::vector<std::wstring> names;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::wstring characters = DecodeTypedBytes(name);
    if (characters.compare(0, start.size(), start) == 0) {
      names.push_back(std::move(characters));
    }
  }
  ::closedir(dir);
  return names;
}

// Where the first control character (codes below 32, and 127) stands in
// `characters`, or npos.
std::size_t FirstControl(std::wstring_view characters) {
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (characters[i] < 0x20 || characters[i] == 0x7f) return i;
  }
  return std::wstring_view::npos;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool TerminalCanEditLines() {
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

LineEditor::LineEditor(ReadAheadReader& input, Hooks hooks)
    : input_(input), hooks_(hooks) {}

std::unique_ptr<LineEditor> LineEditor::Create(int fd, ReadAheadReader& input,
                                               Hooks hooks) {
  // Characters of the user's own character set; nothing else of the
  // program depends on the locale.
  (void)std::setlocale(LC_CTYPE, "");
  std::unique_ptr<LineEditor> editor(new LineEditor(input, hooks));
  const int in_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int out_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (in_fd >= 0) editor->in_ = ::fdopen(in_fd, "r");
  if (out_fd >= 0) editor->out_ = ::fdopen(out_fd, "w");
  if (editor->in_ == nullptr || editor->out_ == nullptr) {
    if (editor->in_ == nullptr && in_fd >= 0) ::close(in_fd);
    if (editor->out_ == nullptr && out_fd >= 0) ::close(out_fd);
    return nullptr;
  }
  editor->editor_ =
      ::el_init("peltrix", editor->in_, editor->out_, editor->out_);
  editor->history_ = ::history_winit();
  if (editor->editor_ == nullptr || editor->history_ == nullptr) {
    return nullptr;
  }
  EditLine* el = editor->editor_;
  HistEventW event;
  ::history_w(editor->history_, &event, H_SETSIZE, kHistorySize);
  ::el_set(el, EL_CLIENTDATA, editor.get());
  ::el_set(el, EL_EDITOR, "emacs");
  ::el_set(el, EL_SIGNAL, 0);
  // The wide history keeps a line's characters as they were typed.
  ::el_wset(el, EL_HIST, history_w, editor->history_);
  ::el_set(el, EL_PROMPT, &LineEditor::Prompt);
  ::el_set(el, EL_GETCFN, &LineEditor::GetChar);
  // The wide forms take the names as they are; the narrow ones copy them
  // and never free the copies.
  ::el_wset(el, EL_ADDFN, L"peltrix-complete", L"Complete a file name",
            &LineEditor::Complete);
  ::el_set(el, EL_BIND, "^I", "peltrix-complete", nullptr);
  ::el_wset(el, EL_ADDFN, L"peltrix-end-or-delete",
            L"End of input on an empty line, else delete the next character",
            &LineEditor::EndOrDelete);
  ::el_set(el, EL_BIND, "^D", "peltrix-end-or-delete", nullptr);
  return editor;
}

LineEditor::~LineEditor() {
  if (editor_ != nullptr) ::el_end(editor_);
  if (history_ != nullptr) ::history_wend(history_);
  if (in_ != nullptr) (void)std::fclose(in_);
  if (out_ != nullptr) (void)std::fclose(out_);
}

int LineEditor::ReadLine(std::string_view prompt, bool complete_file_names,
                         std::string* line) {
  if (!SplitPrompt(prompt, &prompt_, &prompt_behind_)) {
    // Shown as it is; the editor then counts its columns from the cursor.
    (void)std::fwrite(prompt.data(), 1, prompt.size(), out_);
    (void)std::fflush(out_);
    prompt_.clear();
    prompt_behind_.clear();
  }
  complete_file_names_ = complete_file_names;
  interrupted_ = false;
  // What an interrupted line left undecoded is not part of this one.
  decoder_.Clear();
  int count = 0;
  // The wide line: the narrow one would be the characters encoded anew,
  // not the bytes typed.
  const wchar_t* typed = ::el_wgets(editor_, &count);
  if (typed == nullptr || count <= 0) {
    return interrupted_ ? Terminal::kInterrupted : Terminal::kEndOfInput;
  }
  std::wstring characters(typed, static_cast<std::size_t>(count));
  if (characters.back() == L'\n') characters.pop_back();
  *line = EncodeTypedCharacters(characters);
  if (!characters.empty()) {
    HistEventW event;
    ::history_w(history_, &event, H_ENTER, characters.c_str());
  }
  return 1;
}

char* LineEditor::Prompt(EditLine* el) {
  void* data = nullptr;
  ::el_get(el, EL_CLIENTDATA, &data);
  return static_cast<LineEditor*>(data)->prompt_.data();
}

int LineEditor::GetChar(EditLine* el, wchar_t* c) {
  void* data = nullptr;
  ::el_get(el, EL_CLIENTDATA, &data);
  LineEditor& self = *static_cast<LineEditor*>(data);
  if (!self.prompt_behind_.empty()) {
    // The editor has shown its prompt: the controls that follow it now.
    (void)std::fwrite(self.prompt_behind_.data(), 1, self.prompt_behind_.size(),
                      self.out_);
    (void)std::fflush(self.out_);
    self.prompt_behind_.clear();
  }
  for (;;) {
    if (self.decoder_.Next(c)) return 1;
    // Also when the editor asks again after a break: its wake is used up.
    if (BreakPending()) {
      self.interrupted_ = true;
      errno = EIO;
      return -1;
    }
    const int byte = self.input_.Next(4096);
    if (byte == Terminal::kEndOfInput) return 0;
    if (byte == Terminal::kInterrupted) {
      if (BreakPending()) continue;
      if (self.hooks_.resume(self.hooks_.context)) {
        // The terminal's modes were set back by the stop: the editor takes
        // its own again and shows the prompt and the line anew.
        ::el_set(el, EL_PREP_TERM, 0);
        ::el_set(el, EL_PREP_TERM, 1);
        ::el_set(el, EL_REFRESH);
      }
      continue;
    }
    self.decoder_.Add(static_cast<unsigned char>(byte));
  }
}

// The editor's own Ctrl-D shows "^D" before it ends the input; without
// editing the end of input writes nothing.
unsigned char LineEditor::EndOrDelete(EditLine* el, int) {
  const LineInfoW* info = ::el_wline(el);
  if (info->buffer == info->lastchar) return CC_EOF;
  if (info->cursor == info->lastchar) return CC_NORM;
  ::el_cursor(el, 1);
  ::el_deletestr(el, 1);
  return CC_REFRESH;
}

unsigned char LineEditor::Complete(EditLine* el, int) {
  void* data = nullptr;
  ::el_get(el, EL_CLIENTDATA, &data);
  const LineEditor& self = *static_cast<LineEditor*>(data);
  // Elsewhere a Tab is a character of the answer, as without editing.
  if (!self.complete_file_names_) {
    return ::el_winsertstr(el, L"\t") == 0 ? CC_REFRESH : CC_NORM;
  }
  const LineInfoW* info = ::el_wline(el);
  // The whole answer up to the cursor is one name: blanks belong to it.
  const std::wstring typed(
      info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
  const std::size_t slash = typed.rfind(L'/');
  const std::wstring start =
      slash == std::wstring::npos ? typed : typed.substr(slash + 1);
  std::string looked_up = EncodeTypedCharacters(
      slash == std::wstring::npos ? std::wstring()
                                  : typed.substr(0, slash + 1));
  if (looked_up.compare(0, 2, "~/") == 0) {
    const char* home = std::getenv("HOME");
    if (home != nullptr) looked_up = std::string(home) + looked_up.substr(1);
  }
  const std::vector<std::wstring> names = NamesStartingWith(looked_up, start);
  if (names.empty()) return CC_NORM;
  // What all the names share beyond the typed start.
  std::wstring common = names[0];
  for (const std::wstring& name : names) {
    std::size_t same = 0;
    while (same < common.size() && same < name.size() &&
           common[same] == name[same]) {
      ++same;
    }
    common.resize(same);
  }
  std::wstring insert = common.substr(start.size());
  bool whole_name = names.size() == 1;
  // A control character would be typed into the answer, a line feed
  // ending it there: the completion stops in front of it.
  const std::size_t control = FirstControl(insert);
  if (control != std::wstring::npos) {
    insert.resize(control);
    whole_name = false;
  }
  if (whole_name && IsDirectory(looked_up + EncodeTypedCharacters(names[0]))) {
    insert += L'/';
  }
  if (insert.empty() || ::el_winsertstr(el, insert.c_str()) != 0) {
    return CC_NORM;
  }
  return CC_REFRESH;
}

}  // namespace peltrix::text
