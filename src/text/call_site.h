#ifndef PELTRIX_TEXT_CALL_SITE_H_
#define PELTRIX_TEXT_CALL_SITE_H_

namespace peltrix::text {

// The source file and line of a call, taken as a default argument:
// `void F(CallSite where = CallSite::Here())` gives F its caller's place.
struct CallSite {
  const char* file = "";
  int line = 0;

  static constexpr CallSite Here(const char* file = __builtin_FILE(),
                                 int line = __builtin_LINE()) {
    return CallSite{file, line};
  }
};

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_CALL_SITE_H_
