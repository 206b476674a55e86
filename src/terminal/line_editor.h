#ifndef PELTRIX_TERMINAL_LINE_EDITOR_H_
#define PELTRIX_TERMINAL_LINE_EDITOR_H_

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "terminal/read_ahead_reader.h"
#include "terminal/typed_characters.h"

struct editline;
struct historyW;

namespace peltrix::text {

// True when the terminal named by TERM can take a line editor: TERM is set
// and not "dumb".
bool TerminalCanEditLines();

// Line answers typed with editing (libedit, emacs keys): cursor keys, Home,
// End, Delete, Ctrl-A / Ctrl-E / Ctrl-K / Ctrl-U, Up and Down through the
// lines typed before in this run, and Tab completing file names when asked
// for. The keys come through `input`, whose waits end at the break key;
// the editor installs no signal handlers and reads no settings file. The
// line it gives holds the bytes typed, also those that are no character of
// the locale's encoding (typed_characters.h).
class LineEditor {
 public:
  // Hooks into the terminal the editor runs on.
  struct Hooks {
    // When a wait was cut short: true when the program was continued after
    // a stop, after which the terminal is in line mode again and the
    // screen line before the prompt has been written once more.
    bool (*resume)(void* context);
    void* context;
  };

  // nullptr when the editor cannot start on the terminal `fd`. `fd` stays
  // the caller's.
  static std::unique_ptr<LineEditor> Create(int fd, ReadAheadReader& input,
                                            Hooks hooks);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Reads one edited line into `line`, without its line end. `prompt` is
  // the text of the screen row before the answer, not yet written: the
  // editor writes it. Gives 1, Terminal::kEndOfInput (Ctrl-D on an empty
  // line) or Terminal::kInterrupted (the break key).
  int ReadLine(std::string_view prompt, bool complete_file_names,
               std::string* line);

 private:
  LineEditor(ReadAheadReader& input, Hooks hooks);
  static int GetChar(editline* editor, wchar_t* c);
  static unsigned char Complete(editline* editor, int key);
  static unsigned char EndOrDelete(editline* editor, int key);
  static char* Prompt(editline* editor);

  ReadAheadReader& input_;
  Hooks hooks_;
  editline* editor_ = nullptr;
  historyW* history_ = nullptr;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  std::string prompt_;         // what the editor shows before the answer
  std::string prompt_behind_;  // controls written once it has
  TypedCharacterDecoder decoder_;
  bool complete_file_names_ = false;
  bool interrupted_ = false;
};

}  // namespace peltrix::text

#endif  // PELTRIX_TERMINAL_LINE_EDITOR_H_
