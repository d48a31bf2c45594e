/*
 * Asks GetSwfMetadata for the metadata text of small movies built in memory and checks its status,
 * text and length. A found text gives status 1; the other outcomes tried here give 0 or -1.
 * Queries go through Ask, which lends the call a HostMemory's counting callbacks, copies the text
 * out and frees it the same way, so a live count of 0 afterwards shows that nothing was left
 * allocated. The one query made without Ask passes no allocator.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "player/core/movies/broken_swf_movie.h"
#include "player/core/movies/movie_header.h"
#include "tests/core/swf_test_data.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;

// The host's memory callbacks: counted, and refusing from a given call on.
struct HostMemory {
  int allocations = 0;
  int live = 0;
  int fail_from = -1;  // the call number (1-based) from which allocations fail
  // The context points at this very object, so a copy of a HostMemory would go on counting in the
  // original.
  SwfMetadataAllocator callbacks = {this, &Allocate, &Free};

  static void* Allocate(void* context, size_t size) {
    HostMemory* m = static_cast<HostMemory*>(context);
    ++m->allocations;
    // The call is counted before this test, so refused calls count too. With fail_from 2 the first
    // call gets memory and the second and later ones get null; -1 refuses nothing.
    if (m->fail_from > 0 && m->allocations >= m->fail_from) return nullptr;
    ++m->live;
    return malloc(size);
  }
  static void Free(void* context, void* block) {
    --static_cast<HostMemory*>(context)->live;
    free(block);
  }
};

// The seed is fixed, so the text is the same on each run, and its scattered letters compress
// poorly, which keeps a compressed movie long. The top five bits give 0 to 31, folded into 'a' to
// 'z'. The result has n characters, or the 9 of the opening tag when n is smaller.
std::string Text(size_t n) {
  std::string s = "<rdf:RDF>";
  uint32_t x = 7;
  while (s.size() < n) {
    x = x * 1664525u + 1013904223u;
    s += static_cast<char>('a' + (x >> 27) % 26);
  }
  return s;
}

// The default 0x10 is the HasMetadata bit. Without a FileAttributes tag the attributes argument
// has no effect.
Bytes MovieWith(const std::string& metadata, bool compressed, uint32_t attributes = 0x10,
                bool with_attributes = true) {
  swftest::Movie m(8);
  if (compressed) m.Compressed();
  if (with_attributes) m.FileAttributes(attributes);
  m.Metadata(metadata);
  m.Background({1, 2, 3});
  m.ShowFrame();
  return m.Finish();
}

struct Query {
  int status;
  std::string text;
  uint32_t length;
};

// A length of 0 stands for the whole movie; other values cut the movie to its first length bytes.
Query Ask(const Bytes& b, HostMemory* memory, size_t length = 0) {
  ExactBuffer exact(Bytes(b.begin(), b.begin() + (length ? length : b.size())));
  SwfMetadataResult r = {nullptr, 0, &memory->callbacks};
  Query q;
  q.status = GetSwfMetadata(exact.data(), exact.size(), &r);
  q.length = r.length;
  if (r.text) {
    // The copy ends at the first NUL and must be made before the block is freed; length is
    // reported separately and counts the NUL.
    q.text = r.text;
    memory->callbacks.free(memory, r.text);
  }
  return q;
}

TEST(MovieMetadata, FoundInPlainAndCompressedMovies) {
  struct Case {
    const char* name;
    std::string metadata;
    bool compressed;
  } cases[] = {
      {"plain", "<rdf:RDF>hello</rdf:RDF>", false},
      {"compressed, inside the first inflate", "<rdf:RDF>hello</rdf:RDF>", true},
      {"compressed, beyond the first inflate", Text(6000), true},
      {"plain, long", Text(6000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMemory memory;
    Query q = Ask(MovieWith(c.metadata, c.compressed), &memory);
    EXPECT_EQ(1, q.status);
    EXPECT_EQ(c.metadata, q.text);
    // The body holds the text and its NUL.
    EXPECT_EQ(c.metadata.size() + 1, q.length);
    EXPECT_EQ(0, memory.live);
  }
}

TEST(MovieMetadata, NoneOrRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
    size_t length;
    int want;
  };
  const Bytes plain = MovieWith("<x/>", false);
  const Bytes compressed_long = MovieWith(Text(6000), true);
  Bytes not_swf = plain;
  not_swf[0] = 'G';
  // A plain movie short of one byte counts as having no metadata, 0, while a compressed one that
  // ends inside the metadata is a failure, -1.
  const Case cases[] = {
      {"no FileAttributes", MovieWith("<x/>", false, 0, false), 0, 0},
      {"HasMetadata bit clear", MovieWith("<x/>", false, 0x01), 0, 0},
      {"plain movie not whole", plain, plain.size() - 1, 0},
      {"not a movie", not_swf, 0, 0},
      {"32 bytes", plain, 32, 0},
      {"compressed, cut inside the metadata", compressed_long, compressed_long.size() / 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMemory memory;
    Query q = Ask(c.bytes, &memory, c.length);
    EXPECT_EQ(c.want, q.status);
    EXPECT_EQ("", q.text);
    EXPECT_EQ(0, memory.live);
  }
}

TEST(MovieMetadata, HostMemoryFailures) {
  struct Case {
    const char* name;
    bool compressed_long;
    int fail_from;
    int want;
  } cases[] = {
      {"scratch refused", true, 1, 0},
      {"second buffer refused", true, 2, -1},
      {"text refused", true, 3, -1},
      {"plain: text refused", false, 1, -1},
  };
  // The long compressed movie takes three blocks in turn: scratch, second buffer, text. The plain
  // one asks for the text first. Only a refused scratch block gives 0 instead of -1, and blocks
  // obtained before a refusal must be given back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMemory memory;
    memory.fail_from = c.fail_from;
    Query q = Ask(c.compressed_long ? MovieWith(Text(6000), true) : MovieWith("<x/>", false),
                  &memory);
    EXPECT_EQ(c.want, q.status);
    EXPECT_EQ(0, memory.live);
  }
  SwfMetadataResult no_allocator = {nullptr, 0, nullptr};
  const Bytes plain = MovieWith("<x/>", false);
  EXPECT_EQ(-1, GetSwfMetadata(plain.data(), plain.size(), &no_allocator));
}

// A declared metadata length far beyond what the movie can hold is refused
// before any buffer of that size is asked for.
TEST(MovieMetadata, HugeDeclaredLengthIsRefused) {
  swftest::Movie m(8);
  m.Compressed().FileAttributes(0x10);
  swftest::Writer w;
  // The header declares 2147483632 bytes, but only 100 follow it.
  swftest::WriteTagHeader(w, swftest::kTagMetadata, 0x7FFFFFF0u, true);
  m.RawBytes(w.Take());
  m.RawBytes(Bytes(100, 'a'));
  HostMemory memory;
  Query q = Ask(m.Finish(), &memory);
  EXPECT_EQ(-1, q.status);
  EXPECT_EQ(1, memory.allocations);  // the scratch block only
  EXPECT_EQ(0, memory.live);
}

TEST(MovieMetadata, BuiltInMovieIsTitledBrokenSwf) {
  HostMemory memory;
  Query q = Ask(Bytes(kBrokenSwfMovie, kBrokenSwfMovie + kBrokenSwfMovieSize), &memory);
  EXPECT_EQ(1, q.status);
  EXPECT_NE(std::string::npos, q.text.find("<dc:title>broken swf</dc:title>"));
}

}  // namespace
