/*
 * Holds a table of script cases, each able to generate its frames and expected trace for n
 * elements, and turns one run into a SWF movie. The scripts are composed from the text helpers
 * Loop and Build, and DataPathMovie compiles each frame's text into an action block. Once the
 * movie has been played, DataPathTraceMatches compares the last line it traced with the run's
 * expectation.
 */
#include "tests/support/data_path_movies.h"

#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace swftest {

namespace {

// A loop of the script: body run for i = 0 .. n-1.
std::string Loop(int64_t n, const std::string& body) {
  // The loop leaves i equal to n, and later script text relies on that: i - 1 is the last element.
  return "i = 0; while (i < " + std::to_string(n) + ") { " + body + " i = i + 1; }";
}

// s = the n pieces given by the expression (of i) joined by the separator:
// built in an array, as a script builds a long text in steps.
std::string Build(int64_t n, const std::string& piece, const std::string& separator) {
  // Uses the script variables p, i and s. A case can't keep values of its own in them across a
  // Build, and p is cleared so that the pieces don't outlive the joined text.
  return "p = [];" + Loop(n, "p[i] = " + piece + ";") + "s = p.join(\"" + separator + "\"); p = null;";
}

}  // namespace

const std::vector<DataPathCase>& DataPathCases() {
  // Built on the first call and kept for the rest of the program, so references to the cases stay
  // valid.
  static const std::vector<DataPathCase> cases = {
      {"LoadVarsDecode", 16384,
       [](int64_t n) {
         // For n = 3 the text is n0=v%200&n1=v%201&n2=v%202. The last variable, n2, decodes to "v
         // 2", which is the expected trace.
         return std::vector<DataPathRun>{
             {{Build(n, "\"n\" + i + \"=v%20\" + i", "&") +
               "lv = new LoadVars(); lv.decode(s); trace(lv[\"n\" + (i - 1)]);"},
              1,
              "v " + std::to_string(n - 1)}};
       }},
      // One long value without escapes (n a power of two): its text is made
      // once and copied once into its string.
      {"LoadVarsDecodeLong", 16384,
       [](int64_t n) {
         // The starting text has 7 characters and doubles until it reaches 7 * n, so only a power
         // of two lands exactly on the expected length. For n = 16384 that is 114688.
         return std::vector<DataPathRun>{
             {{"s = \"value 7\"; while (s.length < " + std::to_string(7 * n) + ") s = s + s;"
               "lv = new LoadVars(); lv.decode(\"a=\" + s + \"&b=1\"); trace(lv.a.length + \" \" + lv.b);"},
              1,
              std::to_string(7 * n) + " 1"}};
       }},
      {"XmlParseWrite", 8192,
       [](int64_t n) {
         return std::vector<DataPathRun>{
             {{Build(n, "\"<i a='\" + i + \"'><b>t &amp; \" + i + \"</b></i>\"", "") +
               "x = new XML(\"<r>\" + s + \"</r>\"); w = x.toString();"
               "trace(x.firstChild.childNodes.length + \" \" + w.length);"},
              1,
              ""}};
       }},
      {"Split", 32768,
       [](int64_t n) {
         // The added comma at the end makes split return one more, empty, piece. For n = 3,
         // "p0,p1,p2," gives 4 pieces and the trace "4 p2".
         return std::vector<DataPathRun>{
             {{Build(n, "\"p\" + i", ",") + "s = s + \",\";" +
               "a = s.split(\",\"); trace(a.length + \" \" + a[i - 1]);"},
              1,
              std::to_string(n + 1) + " p" + std::to_string(n - 1)}};
       }},
      {"Join", 32768,
       [](int64_t n) {
         return std::vector<DataPathRun>{
             {{"a = [];" + Loop(n, "a[i] = \"p\" + i;") +
               "s = a.join(\",\"); trace(s.length);"},
              1,
              ""}};
       }},
      {"SharedObjectSaveLoad", 4096,
       [](int64_t n) {
         // The first run saves and the second reads back, so their order matters and both need the
         // same store. The empty frame after getLocal leaves a step for the store's answer before
         // the data is used. The first trace is a comparison, so "false" means that flush returned
         // something other than false.
         return std::vector<DataPathRun>{
             {{"so = SharedObject.getLocal(\"big\");", "",
               "a = [];" + Loop(n, "a[i] = {k: i, v: \"text \" + i};") +
                   "so.data.a = a; trace(so.flush() == false);"},
              4,
              "false"},
             {{"so = SharedObject.getLocal(\"big\");", "",
               "a = so.data.a; trace(a.length + \" \" + a[" + std::to_string(n - 1) + "].v);"},
              4,
              std::to_string(n) + " text " + std::to_string(n - 1)}};
       }},
      {"LocalConnectionMessage", 320,
       [](int64_t n) {
         // The trace comes from the receiving method, not from the sending script, so the empty
         // frames and extra steps give the message time to arrive.
         return std::vector<DataPathRun>{
             {{"rx = new LocalConnection();"
               "rx.m = function (a) { trace(a.length + \" \" + a[a.length - 1]); };"
               "rx.connect(\"big\"); out = new LocalConnection(); a = [];" +
                   Loop(n, "a[i] = \"p\" + i;") + "out.send(\"big\", \"m\", a);",
               "", ""},
              5,
              std::to_string(n) + " p" + std::to_string(n - 1)}};
       }},
      {"ArraySplice", 32768,
       [](int64_t n) {
         // For n = 8, splice removes 4 elements from index 2 and inserts 2, leaving 6, so the
         // trace is "6 4".
         return std::vector<DataPathRun>{
             {{"a = [];" + Loop(n, "a[i] = i;") +
               "r = a.splice(i / 4, i / 2, \"x\", \"y\"); trace(a.length + \" \" + r.length);"},
              1,
              std::to_string(n - n / 2 + 2) + " " + std::to_string(n / 2)}};
       }},
      {"ArrayConcat", 32768,
       [](int64_t n) {
         return std::vector<DataPathRun>{
             {{"a = [];" + Loop(n, "a[i] = i;") +
               "b = a.concat(a, [1, 2], a); trace(b.length);"},
              1,
              std::to_string(3 * n + 2)}};
       }},
      {"ArraySortOn", 8192,
       [](int64_t n) {
         // 7919 is odd, so for n a power of two the keys are 0 to n - 1 in mixed order, each once.
         // Element 0 has key 0 and text "t0", which comes first in both sorts, so the final trace
         // starts with 0.
         return std::vector<DataPathRun>{
             {{"a = [];" + Loop(n, "a[i] = {k: (i * 7919) % " + std::to_string(n) + ", s: \"t\" + i};") +
               "a.sortOn(\"k\", 16); b = a.sortOn(\"s\"); trace(a[0].k + \" \" + a.length);"},
              1,
              "0 " + std::to_string(n)}};
       }},
      {"HtmlText", 2048,
       [](int64_t n) {
         return std::vector<DataPathRun>{
             {{Build(n, "\"<p>line \" + i + \" <b>bold</b> <i>it</i></p>\"", "") +
               "t = _root.createTextField(\"t\", 5, 10, 10, 200, 120); t.html = true;"
               "t.htmlText = s; h = t.htmlText; trace(t.text.length + \" \" + h.length);"},
              1,
              ""}};
       }},
      {"ReplaceText", 2048,
       [](int64_t n) {
         // All but the first and last 10 characters are replaced by the whole text, so the field
         // ends up 20 characters longer than s.
         return std::vector<DataPathRun>{
             {{Build(n, "\"word \" + i", " ") +
               "t = _root.createTextField(\"t\", 5, 10, 10, 200, 120); t.text = s;"
               "t.replaceText(10, t.text.length - 10, s); trace(t.text.length);"},
              1,
              ""}};
       }},
  };
  return cases;
}

Bytes DataPathMovie(const DataPathRun& run, StringForm strings, std::string* error) {
  Movie movie(8);
  for (size_t i = 0; i < run.frames.size(); ++i) {
    Actions& a = UseStrings(movie.DoAction(), strings);
    if (!WriteScript(&a, run.frames[i], error)) return {};
    // Runs may play more steps than they have frames. Stopping in the last script's frame keeps
    // the movie from looping back and running the scripts again.
    if (i + 1 == run.frames.size()) a.Stop();
    movie.ShowFrame();
  }
  movie.ShowFrame();
  return movie.Finish();
}

// Only the last line is checked where the case leaves its trace empty but
// for its length being printed.
bool DataPathTraceMatches(const std::string& expected, const std::vector<std::string>& traces) {
  if (traces.empty()) return false;
  if (expected.empty()) return traces.back() != "undefined" && traces.back() != "0";
  return traces.back() == expected;
}

}  // namespace swftest
