// Cross-domain policy files: reading documents and matching requesters,
// the manager's HTTP fetches with meta-policies, redirects and waiting
// files, and the decision of the requests that need a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/net/load_queue.h"
#include "player/core/net/load_request.h"
#include "player/core/net/policy_file.h"
#include "player/core/net/policy_file_manager.h"
#include "player/core/net/security_request.h"
#include "player/core/net/url_request.h"
#include "player/data/security_manager.h"
#include "player/data/url.h"
#include "player/script/security_context.h"
#include "tests/core/core_test_env.h"
#include "tests/core/movie_contexts.h"
#include "tests/support/alloc_failure.h"

namespace {

struct Answers {
  std::vector<std::string> lines;  // "target allowed|denied"
};
Answers g_answers;

void Record(SecurityRequest* request, bool allowed) {
  g_answers.lines.push_back(std::string(request->delivered_url ? request->delivered_url : "") +
                            (allowed ? " allowed" : " denied"));
}

// An answer recorded without allocating, for the sweeps that make
// allocations fail.
struct PlainAnswer {
  int calls = 0;
  bool allowed = false;
};
PlainAnswer g_plain;

void RecordPlain(SecurityRequest*, bool allowed) {
  ++g_plain.calls;
  g_plain.allowed = allowed;
}

std::string Doc(const std::string& entries) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE cross-domain-policy SYSTEM \"x.dtd\">\n"
         "<cross-domain-policy>\n" + entries + "\n</cross-domain-policy>\n";
}

// A load whose headers the test sets.
class Response : public LoadRequest {
 public:
  explicit Response(CorePlayer* player) : LoadRequest(player) {}
  bool Open() override { return true; }
};

class PolicyFiles : public ::testing::Test {
 protected:
  PolicyFiles() { g_answers = Answers(); }
  ~PolicyFiles() override {
    for (PolicyFile* f : loose_) PolicyFile::Destroy(f);
    for (SecurityContext* c : held_) SecurityContext::Release(c);
  }
  CorePlayer& player() { return env_.player; }
  PolicyFileManager& manager() { return player().net().policy_files(); }
  SecurityDomain* Site(const char* host) {
    return player().net().security_manager().DomainForHost(host);
  }
  // A file of the URL that the test frees (not registered).
  PolicyFile* Http(const char* url) {
    PolicyFile* f = PolicyFile::MakeHttp(&manager(), Site(url), url, false);
    if (f) loose_.push_back(f);
    return f;
  }
  PolicyFile* Socket(const char* host, int32_t port) {
    PolicyFile* f = PolicyFile::MakeSocket(&manager(), Site(host), host, IPAddress(), port, false);
    if (f) loose_.push_back(f);
    return f;
  }
  bool Parse(PolicyFile* f, const std::string& text) {
    return f->Parse(text.c_str(), player().HeapAllocator());
  }
  std::vector<std::string> Domains(const PolicyFile* f) {
    std::vector<std::string> out;
    for (const PolicyEntry* e = f->entries; e; e = e->next) out.push_back(e->domain);
    return out;
  }
  std::string Ports(const PolicyFile* f) {
    std::string out;
    for (const PolicyEntry* e = f->entries; e; e = e->next) {
      for (const PortRange* r = e->ports; r; r = r->next) {
        if (!out.empty()) out += " ";
        out += r->all ? "*" : std::to_string(r->first) + "-" + std::to_string(r->last);
      }
    }
    return out;
  }
  SecurityContext* Movie(const char* url, int version = 8, int hint = kSandboxLocalWithFile) {
    SecurityContext* c = MovieContext(player(), url, version, hint);
    if (c) held_.push_back(c);
    return c;
  }
  // A load of the target by the movie, as the player's check submits it.
  void Request(SecurityContext* movie, const char* target) {
    SecurityRequest* r = SecurityRequest::Create(&player(), movie, &Record, movie->url(), target,
                                                 SecurityRequest::kStrictMode);
    ASSERT_NE(r, nullptr);
    player().RequestPolicyCheck(r);
  }
  // The URLs of the policy loads queued, in order; the queue is emptied.
  std::vector<std::string> TakeFetches() {
    std::vector<std::string> out;
    for (URLRequest* r = player().net().load_queue().first_request(); r; r = r->next) {
      out.push_back(r->url ? r->url : "");
    }
    player().net().DiscardURLRequests();
    return out;
  }
  PolicyFile* Find(const char* url) {
    for (PolicyFile* f = manager().first_file(); f; f = f->next) {
      if (f->requested_url && std::string(f->requested_url) == url) return f;
    }
    return nullptr;
  }
  // The load of the file ends with a response of the headers.
  void Loaded(const char* requested, const char* final_url, const std::string& text,
              const std::vector<std::pair<const char*, const char*>>& headers,
              bool success = true) {
    Response response(&player());
    std::vector<const char*> names;
    std::vector<const char*> values;
    for (const auto& h : headers) {
      names.push_back(h.first);
      values.push_back(h.second);
    }
    response.SetHeaders(static_cast<uint16_t>(names.size()), names.data(), values.data());
    manager().OnHTTPPolicyLoaded(requested, final_url, &response, success, text.c_str());
    response.closed = 1;
  }

  PlayerEnv env_;
  std::vector<PolicyFile*> loose_;
  std::vector<SecurityContext*> held_;
};

const std::pair<const char*, const char*> kXmlType{"Content-Type", "text/xml; charset=utf-8"};

TEST_F(PolicyFiles, DocumentsValidAndInvalid) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    std::vector<std::string> domains;
  };
  const Case cases[] = {
      {"only comments around the root",
       "<!-- a -->\n<cross-domain-policy>\n<!-- b -->\n</cross-domain-policy>\n<!-- c -->", true, {}},
      {"a byte-order mark first", "\xEF\xBB\xBF <cross-domain-policy/>", true, {}},
      {"entries in order",
       Doc("<allow-access-from domain=\"*.a.example\"/><allow-access-from domain=\"10.0.0.1\">"
           "</allow-access-from><allow-access-from domain=\"bad..host\"/>"
           "<allow-access-from/><allow-access-from domain=\"123\"/>"),
       true, {"*.a.example", "10.0.0.1"}},
      {"unknown elements skipped, nested",
       Doc("<x><y><z/>text<![CDATA[c]]></y></x><allow-access-from domain=\"b.example\"/>"), true,
       {"b.example"}},
      {"two site-control elements",
       Doc("<site-control permitted-cross-domain-policies=\"all\"/>"
           "<site-control permitted-cross-domain-policies=\"all\"/>"),
       false, {}},
      {"a site-control with content", Doc("<site-control></site-control>"), false, {}},
      {"a nested allow-access-from",
       Doc("<allow-access-from domain=\"a.example\"><allow-access-from domain=\"b.example\"/>"
           "</allow-access-from>"),
       false, {}},
      {"another root", "<policy><allow-access-from domain=\"*\"/></policy>", false, {}},
      {"text after the root started", Doc("hello"), false, {}},
      {"an end tag never opened", Doc("</x>"), false, {}},
      {"a wrong end tag of a skipped element", Doc("<x></y>"), false, {}},
      {"the root left open", "<cross-domain-policy><allow-access-from domain=\"*\"/>", false, {}},
      {"a declaration inside", Doc("<x><?xml version=\"1.0\"?></x>"), false, {}},
      {"nothing", "", false, {}},
  };
  for (const Case& c : cases) {
    PolicyFile* f = Http("http://b.example/crossdomain.xml");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Parse(f, c.text), c.valid) << c.name;
    EXPECT_EQ(Domains(f), c.domains) << c.name;
  }
}

TEST_F(PolicyFiles, DeepUnknownElementsAreSkippedWithoutRecursion) {
  std::string inner;
  for (int i = 0; i < 100000; ++i) inner += "<x>";
  for (int i = 0; i < 100000; ++i) inner += "</x>";
  PolicyFile* f = Http("http://b.example/crossdomain.xml");
  EXPECT_TRUE(Parse(f, Doc(inner + "<allow-access-from domain=\"*\"/>")));
  EXPECT_EQ(Domains(f), std::vector<std::string>{"*"});
}

TEST_F(PolicyFiles, MatchingRequesters) {
  PolicyFile* http = Http("http://b.example/crossdomain.xml");
  ASSERT_TRUE(Parse(http, Doc("<allow-access-from domain=\"*.n.example\" secure=\"true\"/>"
                              "<allow-access-from domain=\"Exact.Example\"/>")));
  PolicyFile* https = Http("https://b.example/crossdomain.xml");
  ASSERT_TRUE(Parse(https, Doc("<allow-access-from domain=\"plain.example\"/>"
                               "<allow-access-from domain=\"open.example\" secure=\"false\"/>")));
  PolicyFile* any = Http("http://c.example/crossdomain.xml");
  ASSERT_TRUE(Parse(any, Doc("<allow-access-from domain=\"*\"/>")));
  // A star without its dot is no wildcard: the name as written.
  PolicyFile* starred = Http("http://w.example/crossdomain.xml");
  ASSERT_TRUE(Parse(starred, Doc("<allow-access-from domain=\"*x.example\"/>")));
  // An https file's secure attribute: "default" as if absent, "TRUE" in any
  // case, and any other word drops the entry; so does a wildcard of no host.
  PolicyFile* secure = Http("https://s.example/crossdomain.xml");
  ASSERT_TRUE(Parse(secure, Doc("<allow-access-from domain=\"d.example\" secure=\"default\"/>"
                                "<allow-access-from domain=\"t.example\" secure=\"TRUE\"/>"
                                "<allow-access-from domain=\"m.example\" secure=\"maybe\"/>"
                                "<allow-access-from domain=\"*.123\" secure=\"false\"/>")));
  struct Case {
    PolicyFile* file;
    const char* requester;
    bool insecure;
    bool want;
  };
  const Case cases[] = {
      {http, "n.example", true, true},      {http, "x.n.example", true, true},
      {http, "xn.example", true, false},    {http, "exact.example", true, true},
      {http, "*", true, false},             {https, "plain.example", true, false},
      {https, "plain.example", false, true}, {https, "open.example", true, true},
      {any, "*", true, true},               {any, "anyone.example", true, true},
      {http, "example", true, false},       {http, nullptr, true, false},
      {secure, "d.example", true, false},   {secure, "d.example", false, true},
      {secure, "t.example", true, false},   {secure, "t.example", false, true},
      {secure, "m.example", false, false},  {secure, "x.123", true, false},
      {starred, "a.x.example", true, false}, {starred, "*x.example", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.file->Allows(c.requester, c.insecure, 0), c.want)
        << c.file->requested_url << " " << (c.requester ? c.requester : "(none)");
  }
  EXPECT_FALSE(any->Allows("a.example", true, 80)) << "an HTTP file allows no port";
}

// A file governs the URLs below its folder (its folder's own name too,
// without the closing slash; a default port is no port); a socket file
// governs its host's ports only, not a longer host.
TEST_F(PolicyFiles, WhatAFileGoverns) {
  PolicyFile* http = Http("http://g.example/dir/crossdomain.xml");
  PolicyFile* sock = Socket("g.example", 843);
  ASSERT_TRUE(http && sock);
  const struct {
    PolicyFile* file;
    const char* url;
    bool governs;
  } cases[] = {
      {http, "http://g.example/dir/x.txt", true},   {http, "http://G.EXAMPLE/DIR/x", true},
      {http, "http://g.example:80/dir/x", true},    {http, "http://g.example/dir", true},
      {http, "http://g.example/di", false},         {http, "http://g.example/other/x", false},
      {http, "http://g.example:8080/dir/x", false}, {http, nullptr, false},
      {http, "http://g.example:80/other/x", false}, {http, "http://g.example:80", false},
      {sock, "xmlsocket://g.example", false},
      {sock, "xmlsocket://g.example:5000", true},   {sock, "xmlsocket://g.example/x", true},
      {sock, "xmlsocket://g.examplex:5000", false}, {sock, "xmlsocket://g.exampl", false},
      {sock, "xmlsocket://h.example:5000", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.file->Governs(c.url), c.governs) << c.file->requested_url << " " << (c.url ? c.url : "(none)");
  }
}

TEST_F(PolicyFiles, SocketFilePorts) {
  struct Case {
    int32_t own_port;
    const char* ports;
    const char* want;  // the ranges kept; "" when the entry was dropped
  };
  const Case cases[] = {
      {843, "80,443", "80-80 443-443"},
      {843, "80, 443", ""},
      {1234, "1000-2000", "1024-2000"},
      {1234, "80,3000", "3000-3000"},
      {843, "0,70000,5-4,9", "9-9"},
      {843, "*", "*"},
      {843, "99999999999999999999", ""},
      {843, "1-", ""},
      {843, "", ""},
  };
  for (const Case& c : cases) {
    PolicyFile* f = Socket("b.example", c.own_port);
    ASSERT_TRUE(Parse(f, Doc(std::string("<allow-access-from domain=\"*\" to-ports=\"") + c.ports +
                             "\"/>")));
    EXPECT_EQ(Ports(f), c.want) << c.own_port << " " << c.ports;
  }
  PolicyFile* high = Socket("b.example", 1234);
  ASSERT_TRUE(Parse(high, Doc("<allow-access-from domain=\"*\" to-ports=\"*\"/>")));
  EXPECT_TRUE(high->Allows("a.example", true, 5000));
  EXPECT_FALSE(high->Allows("a.example", true, 80)) << "a high port's file allows no low port";
}

TEST_F(PolicyFiles, MetaPolicyHeaderTakesTheStrictestAndNeverLoosens) {
  PolicyFile* f = Http("http://m.example/crossdomain.xml");
  bool ignore = false;
  ParseMetaPolicyHeader(f, "by-content-type, none", &ignore);
  EXPECT_EQ(f->domain->http_meta_policy, kMetaNone);
  EXPECT_FALSE(ignore);
  ParseMetaPolicyHeader(f, "all", &ignore);
  EXPECT_EQ(f->domain->http_meta_policy, kMetaNone) << "a header never loosens a header's";
  ParseMetaPolicyHeader(f, "none-this-response", &ignore);
  EXPECT_TRUE(ignore);
}

TEST_F(PolicyFiles, TextRoutines) {
  struct Case {
    const char* url;
    const char* directory;
    const char* master;
  };
  const Case cases[] = {
      {"http://b.example/a/b/policy.xml?x=/y", "http://b.example/a/b/",
       "http://b.example/crossdomain.xml"},
      {"http://b.example", "http://b.example/", "http://b.example/crossdomain.xml"},
      {"http://b.example/a%2fb%2Ec", "http://b.example/a/", "http://b.example/crossdomain.xml"},
  };
  for (const Case& c : cases) {
    char* directory = PolicyDirectory(c.url);
    char* master = DefaultPolicyURL(c.url, 0);
    EXPECT_STREQ(directory, c.directory);
    EXPECT_STREQ(master, c.master);
    delete[] directory;
    delete[] master;
  }
  char* socket_master = DefaultPolicyURL("xmlsocket://b.example:5000", 1);
  EXPECT_STREQ(socket_master, "xmlsocket://b.example:843");
  delete[] socket_master;
  char* stripped = StripDefaultPort("http://b.example:80/x");
  EXPECT_STREQ(stripped, "http://b.example/x");
  delete[] stripped;
  EXPECT_TRUE(IsXMLContentType("TEXT/plain"));
  EXPECT_TRUE(IsXMLContentType("application/xhtml+xml"));
  EXPECT_FALSE(IsXMLContentType("application/json"));
}

// Two loads need one file: one fetch, in a load slot of the asker's domain.
TEST_F(PolicyFiles, TwoRequestsToOneSiteMakeOneFetchAndWaitInIt) {
  SecurityContext* a = Movie("http://a.example/m.swf");
  ASSERT_NE(a, nullptr);
  Request(a, "http://b.example/one.txt");
  Request(a, "http://b.example/two.txt");
  EXPECT_TRUE(g_answers.lines.empty());
  manager().Pump();
  // The fetch takes a load slot of the asking movie's domain.
  const URLRequest* fetch = player().net().load_queue().first_request();
  ASSERT_NE(fetch, nullptr);
  EXPECT_EQ(fetch->load_share, a->GetDomainForm(true));
  EXPECT_EQ(TakeFetches(), std::vector<std::string>{"http://b.example/crossdomain.xml"});
  EXPECT_TRUE(manager().IsBusy());
  Loaded("http://b.example/crossdomain.xml", "http://b.example/crossdomain.xml",
         Doc("<allow-access-from domain=\"a.example\"/>"), {kXmlType});
  EXPECT_EQ(g_answers.lines, (std::vector<std::string>{"http://b.example/one.txt allowed",
                                                       "http://b.example/two.txt allowed"}));
  // Decided at once from the valid file; nothing more is fetched.
  Request(a, "http://b.example/three.txt");
  EXPECT_EQ(g_answers.lines.back(), "http://b.example/three.txt allowed");
  manager().Pump();
  EXPECT_TRUE(TakeFetches().empty());
  EXPECT_FALSE(manager().IsBusy());
}

TEST_F(PolicyFiles, HowAFetchEnds) {
  struct Case {
    const char* name;
    const char* final_url;
    std::vector<std::pair<const char*, const char*>> headers;
    bool success;
    int state;
    bool entries;
  };
  const Case cases[] = {
      {"valid", nullptr, {kXmlType}, true, PolicyFile::kValid, true},
      {"redirected to another site", "http://evil.example/crossdomain.xml", {kXmlType}, true,
       PolicyFile::kInvalid, false},
      {"no content type: invalid, entries read", nullptr, {}, true, PolicyFile::kInvalid, true},
      {"not an XML type", nullptr, {{"Content-Type", "image/png"}}, true, PolicyFile::kInvalid,
       false},
      {"none-this-response", nullptr,
       {kXmlType, {"X-Permitted-Cross-Domain-Policies", "none-this-response"}}, true,
       PolicyFile::kInvalid, false},
      {"failed", nullptr, {kXmlType}, false, PolicyFile::kFailed, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string host = "s" + std::to_string(n++) + ".example";
    const std::string url = "http://" + host + "/crossdomain.xml";
    SecurityContext* a = Movie("http://a.example/m.swf");
    Request(a, ("http://" + host + "/data.txt").c_str());
    manager().Pump();
    EXPECT_EQ(TakeFetches(), std::vector<std::string>{url}) << c.name;
    Loaded(url.c_str(), c.final_url ? c.final_url : url.c_str(),
           Doc("<allow-access-from domain=\"a.example\"/>"), c.headers, c.success);
    PolicyFile* f = Find(url.c_str());
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->state, c.state) << c.name;
    EXPECT_EQ(f->entries != nullptr, c.entries) << c.name;
    ASSERT_FALSE(g_answers.lines.empty()) << c.name;
    EXPECT_EQ(g_answers.lines.back(),
              "http://" + host + "/data.txt " + (c.state == PolicyFile::kValid ? "allowed" : "denied"))
        << c.name;
  }
}

TEST_F(PolicyFiles, MasterOnlyMakesANamedFileInvalidOnceTheMasterIsDone) {
  SecurityContext* b = Movie("http://b.example/m.swf");
  manager().LoadPolicyFile("http://m.example/sub/policy.xml", b);
  manager().Pump();
  EXPECT_EQ(TakeFetches(), std::vector<std::string>{"http://m.example/sub/policy.xml"});
  Loaded("http://m.example/sub/policy.xml", "http://m.example/sub/policy.xml",
         Doc("<allow-access-from domain=\"*\"/>"), {kXmlType});
  PolicyFile* named = Find("http://m.example/sub/policy.xml");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->state, PolicyFile::kLoading) << "waits for the site's master";
  manager().Pump();
  EXPECT_EQ(TakeFetches(), std::vector<std::string>{"http://m.example/crossdomain.xml"});
  Loaded("http://m.example/crossdomain.xml", "http://m.example/crossdomain.xml",
         Doc("<site-control permitted-cross-domain-policies=\"master-only\"/>"), {kXmlType});
  EXPECT_EQ(Find("http://m.example/crossdomain.xml")->state, PolicyFile::kValid);
  EXPECT_EQ(named->state, PolicyFile::kInvalid);
}

TEST_F(PolicyFiles, ASubdirectorysFileGovernsOnlyBelowIt) {
  SecurityContext* a = Movie("http://a.example/m.swf");
  manager().LoadPolicyFile("http://d.example/sub/policy.xml", a);
  Request(a, "http://d.example/sub/in.txt");
  Request(a, "http://d.example/other/out.txt");
  manager().Pump();
  EXPECT_EQ(TakeFetches(), (std::vector<std::string>{"http://d.example/crossdomain.xml",
                                                     "http://d.example/sub/policy.xml"}));
  // The site's master allows nothing; the named file allows a.example.
  Loaded("http://d.example/crossdomain.xml", "http://d.example/crossdomain.xml", Doc(""),
         {kXmlType});
  EXPECT_EQ(g_answers.lines, std::vector<std::string>{"http://d.example/other/out.txt denied"});
  Loaded("http://d.example/sub/policy.xml", "http://d.example/sub/policy.xml",
         Doc("<allow-access-from domain=\"a.example\"/>"), {kXmlType});
  EXPECT_EQ(g_answers.lines.back(), "http://d.example/sub/in.txt allowed");
}

TEST_F(PolicyFiles, LocalNetworkMoviesAreMatchedOnlyByAStar) {
  SecurityContext* local = Movie("file:///sd/m.swf", 8, kSandboxLocalWithNetwork);
  ASSERT_EQ(local->GetSandboxType(), kSandboxLocalWithNetwork);
  const char* sites[] = {"e.example", "f.example"};
  const char* docs[] = {"<allow-access-from domain=\"sd\"/><allow-access-from domain=\"*.example\"/>",
                        "<allow-access-from domain=\"*\"/>"};
  for (int i = 0; i < 2; ++i) {
    const std::string url = std::string("http://") + sites[i] + "/crossdomain.xml";
    Request(local, (std::string("http://") + sites[i] + "/x.txt").c_str());
    manager().Pump();
    TakeFetches();
    Loaded(url.c_str(), url.c_str(), Doc(docs[i]), {kXmlType});
  }
  EXPECT_EQ(g_answers.lines, (std::vector<std::string>{"http://e.example/x.txt denied",
                                                       "http://f.example/x.txt allowed"}));
}

// The decision read from a site's files for requesters named every way: by
// the movie's context, by the request's own URL when the context has none
// (or there is no context), or not at all (matched only by "*"); a secure
// requester; a file without a content type, which still answers the
// identity service's path; no target at all; and a site whose meta-policy
// allows no files, which leaves the answer to the domain setting.
TEST_F(PolicyFiles, DecideNamesTheRequesterEveryWayAndReadsOnlyTheFilesThatCount) {
  // p.example allows a.example; q.example allows everyone; i.example's file
  // came without a content type.
  struct SiteFile {
    const char* url;
    std::string text;
    std::vector<std::pair<const char*, const char*>> headers;
  } sites[] = {
      {"http://p.example/crossdomain.xml", Doc("<allow-access-from domain=\"a.example\"/>"), {kXmlType}},
      {"http://q.example/crossdomain.xml", Doc("<allow-access-from domain=\"*\"/>"), {kXmlType}},
      {"http://i.example/crossdomain.xml", Doc("<allow-access-from domain=\"a.example\"/>"), {}},
      {"https://s.example/crossdomain.xml",
       Doc("<allow-access-from domain=\"a.example\" secure=\"false\"/>"), {}},
  };
  SecurityContext* a = Movie("http://a.example/m.swf");
  ASSERT_NE(a, nullptr);
  for (const SiteFile& site : sites) {
    std::string target = site.url;
    target.replace(target.rfind('/'), std::string::npos, "/first.txt");
    Request(a, target.c_str());
    manager().Pump();
    EXPECT_EQ(TakeFetches(), std::vector<std::string>{site.url});
    Loaded(site.url, site.url, site.text, site.headers);
  }
  g_answers = Answers();
  SecurityContext no_url(a->GetDomain(2), a->GetDomain(1), 8);
  SecurityContext* other = Movie("http://z.example/m.swf");
  ASSERT_NE(other, nullptr);
  struct Case {
    const char* name;
    SecurityContext* context;
    const char* requester_url;
    const char* target;
    const char* answer;
  } cases[] = {
      {"the movie's context", a, nullptr, "http://p.example/x.txt", "allowed"},
      {"another movie", other, nullptr, "http://p.example/x.txt", "denied"},
      {"a context without a URL: the request's", &no_url, "http://a.example/m.swf", "http://p.example/x.txt",
       "allowed"},
      {"no context: the request's URL", nullptr, "http://a.example/m.swf", "http://p.example/x.txt", "allowed"},
      {"a secure requester", nullptr, "https://a.example/m.swf", "http://p.example/x.txt", "allowed"},
      {"no requester at all, a named domain", nullptr, nullptr, "http://p.example/x.txt", "denied"},
      {"no requester at all, \"*\"", nullptr, nullptr, "http://q.example/x.txt", "allowed"},
      {"no content type, the identity path", a, nullptr, "http://i.example/qmr/ident?id=1", "allowed"},
      {"no content type, the identity path in capitals", a, nullptr, "http://i.example/QMR/IDENT#x",
       "allowed"},
      {"no content type, a longer path", a, nullptr, "http://i.example/qmr/identity", "denied"},
      {"no content type, another path", a, nullptr, "http://i.example/data.txt", "denied"},
      {"no content type, the host alone", a, nullptr, "http://i.example", "denied"},
      {"no content type over https, the identity path", a, nullptr, "https://s.example/qmr/ident",
       "allowed"},
      {"no content type over https, another path", a, nullptr, "https://s.example/data.txt", "denied"},
      {"a device store: no site to ask", a, nullptr, "mp3://songs/1", "denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_answers = Answers();
    SecurityRequest* r = SecurityRequest::Create(&player(), c.context, &Record, c.requester_url, c.target,
                                                 SecurityRequest::kStrictMode);
    ASSERT_NE(r, nullptr);
    manager().Decide(&player(), r);
    EXPECT_EQ(g_answers.lines, std::vector<std::string>{std::string(c.target) + " " + c.answer});
    manager().Pump();
    TakeFetches();
  }
  // No target: refused at once.
  g_answers = Answers();
  SecurityRequest* none = SecurityRequest::Create(&player(), a, &Record, nullptr, nullptr,
                                                  SecurityRequest::kStrictMode);
  ASSERT_NE(none, nullptr);
  manager().Decide(&player(), none);
  EXPECT_EQ(g_answers.lines, std::vector<std::string>{" denied"});
  // A site that allows no policy files: nothing is fetched, and the domain
  // setting (a request of another domain) refuses.
  Site("http://n.example/")->http_meta_policy = kMetaNone;
  g_answers = Answers();
  SecurityRequest* r = SecurityRequest::Create(&player(), a, &Record, nullptr, "http://n.example/x.txt",
                                               SecurityRequest::kStrictMode);
  ASSERT_NE(r, nullptr);
  manager().Decide(&player(), r);
  EXPECT_EQ(g_answers.lines, std::vector<std::string>{"http://n.example/x.txt denied"});
  manager().Pump();
  EXPECT_TRUE(TakeFetches().empty());
}

// Each allocation of reading a file fails in turn: the file is then either
// refused whole or read exactly as with memory, never with an entry lost
// or loosened (a dropped secure="true" or to-ports would let more in).
TEST_F(PolicyFiles, AFailedAllocationLeavesAFileUnreadOrReadWhole) {
  const struct {
    const char* name;
    bool socket;
    std::string text;
  } cases[] = {
      {"https", false,
       Doc("<allow-access-from domain=\"*.a.example\" secure=\"true\"/>"
           "<allow-access-from domain=\"b.example\" secure=\"false\"/>"
           "<x><y/></x><allow-access-from domain=\"10.0.0.1\"/>")},
      {"socket", true,
       Doc("<site-control permitted-cross-domain-policies=\"all\"/>"
           "<allow-access-from domain=\"a.example\" to-ports=\"5000-5010,6000\" secure=\"true\"/>"
           "<allow-access-from domain=\"*\" to-ports=\"7000\"/>")},
  };
  // Each entry as "domain insecure-allowed ports".
  auto entries = [](const PolicyFile* f) {
    std::vector<std::string> out;
    for (const PolicyEntry* e = f->entries; e; e = e->next) {
      std::string line = std::string(e->domain) + (e->insecure_allowed ? " insecure" : " secure");
      for (const PortRange* r = e->ports; r; r = r->next) {
        line += r->all ? " *" : " " + std::to_string(r->first) + "-" + std::to_string(r->last);
      }
      out.push_back(line);
    }
    return out;
  };
  for (const auto& c : cases) {
    PolicyFile* clean = c.socket ? Socket("g.example", 843) : Http("https://b.example/crossdomain.xml");
    ASSERT_NE(clean, nullptr);
    ASSERT_TRUE(Parse(clean, c.text));
    const std::vector<std::string> want = entries(clean);
    ASSERT_EQ(want.size(), c.socket ? 2u : 3u);
    int64_t n = 1;
    int refused = 0;
    for (; n < kMaxAllocationFailures; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(n) + " failing");
      PolicyFile* f = c.socket ? Socket("g.example", 843) : Http("https://b.example/crossdomain.xml");
      ASSERT_NE(f, nullptr);
      AllocationFailure failing(n);
      const bool valid = Parse(f, c.text);
      const bool failed = failing.End();
      if (!failed) {
        EXPECT_TRUE(valid);
        EXPECT_EQ(entries(f), want);
        break;
      }
      if (valid) {
        EXPECT_EQ(entries(f), want);
      } else {
        ++refused;
        EXPECT_EQ(f->entries, nullptr) << "a refused file keeps no entry";
      }
    }
    EXPECT_GT(refused, 0) << c.name;
    EXPECT_LT(n, kMaxAllocationFailures);
  }
}

// A site's record is looked up with each allocation failing in turn: the
// lookup finds the site's own record or none, never a second one made for
// it (with a decision and an address of its own) nor another site's.
TEST_F(PolicyFiles, AFailedAllocationNeverMakesASitesRecordTwice) {
  SecurityDomain* other = Site("http://b.example/");
  SecurityDomain* site = Site("http://g.example/");
  ASSERT_NE(other, nullptr);
  ASSERT_NE(site, nullptr);
  ASSERT_NE(site, other);
  int64_t n = 1;
  for (; n < kMaxAllocationFailures; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
    AllocationFailure failing(n);
    SecurityDomain* found = Site("http://g.example/data/x.txt");
    const bool failed = failing.End();
    if (!failed) {
      EXPECT_EQ(found, site);
      break;
    }
    EXPECT_TRUE(found == nullptr || found == site) << "a record that is not the site's";
  }
  EXPECT_GT(n, 1);
  EXPECT_LT(n, kMaxAllocationFailures);
}

// Each allocation of the decision fails in turn, with the files read and
// valid: a failure never turns a refusal or a wait into a grant. A request
// a file allows is refused when a text the decision reads could not be
// made, and may still be granted when what failed was the lookup of the
// target site's record, which a file's allowance does not depend on. Once
// nothing fails, the files decide as ever.
TEST_F(PolicyFiles, AFailedAllocationNeverGrantsARequest) {
  SecurityContext* a = Movie("http://a.example/m.swf");
  ASSERT_NE(a, nullptr);
  // Every run starts from the same files (those a run made are dropped):
  // p.example allows a.example, r.example only c.example, and g.example's
  // master socket file allows a.example on port 5000.
  IPAddress address;
  const uint8_t bytes[4] = {127, 0, 0, 1};
  address.SetBytes(bytes);
  auto files = [&]() {
    manager().Clear();
    for (const auto& site : {std::make_pair("http://p.example/crossdomain.xml", "a.example"),
                             std::make_pair("http://r.example/crossdomain.xml", "c.example")}) {
      PolicyFile* f = PolicyFile::MakeHttp(&manager(), Site(site.first), site.first, false);
      if (!f) return false;
      manager().Register(f);
      if (!Parse(f, Doc(std::string("<allow-access-from domain=\"") + site.second + "\"/>"))) return false;
      f->state = PolicyFile::kValid;
    }
    SecurityDomain* g = Site("g.example");
    if (!g) return false;
    PolicyFile* master = PolicyFile::MakeSocket(&manager(), g, "g.example", address, 843, false);
    if (!master) return false;
    manager().Register(master);
    if (!Parse(master, Doc("<allow-access-from domain=\"a.example\" to-ports=\"5000\"/>"))) return false;
    master->state = PolicyFile::kValid;
    g->socket_meta_policy = kMetaAll;
    g->address = address;
    return true;
  };
  // A site's record is made once: a failure while one is looked up must
  // not make a second, with a decision (and an address) of its own.
  auto records = [&]() {
    int count = 0;
    for (const SecurityDomain* d = player().net().security_manager().first_domain(); d; d = d->next) ++count;
    return count;
  };
  const struct {
    const char* name;
    const char* target;
    const char* want;  // with nothing failing
  } cases[] = {
      {"a file that allows", "http://p.example/x.txt", "allowed"},
      {"a file that allows, its default port named", "http://p.example:80/x.txt", "allowed"},
      {"a file that refuses", "http://r.example/x.txt", "denied"},
      {"a socket port the master allows", "xmlsocket://g.example:5000", "allowed"},
      {"a socket of a host without a file", "xmlsocket://h.example:5000", "unanswered"},
      {"a site without a file", "http://s.example/x.txt", "unanswered"},
  };
  ASSERT_TRUE(files());
  for (const auto& c : cases) {
    // The sites a first run of the case makes, once.
    const int before = records();
    const bool granted = std::string(c.want) == "allowed";
    int refused = 0;
    int64_t n = 1;
    for (; n < kMaxAllocationFailures; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(n) + " failing");
      g_plain = PlainAnswer();
      ASSERT_TRUE(files());
      SecurityRequest* r = SecurityRequest::Create(&player(), a, &RecordPlain, a->url(), c.target,
                                                   SecurityRequest::kStrictMode);
      ASSERT_NE(r, nullptr);
      AllocationFailure failing(n);
      manager().Decide(&player(), r);
      const bool failed = failing.End();
      ASSERT_LE(g_plain.calls, 1);
      const std::string got = g_plain.calls == 0 ? "unanswered" : g_plain.allowed ? "allowed" : "denied";
      if (!failed) {
        EXPECT_EQ(got, c.want);
        break;
      }
      if (!granted) {
        EXPECT_NE(got, "allowed");
      }
      if (got == "denied") ++refused;
    }
    EXPECT_GT(refused, 0) << c.name << ": a failure refuses";
    EXPECT_LT(n, kMaxAllocationFailures);
    EXPECT_LE(records(), before + 1) << c.name << ": a site's record made twice";
  }
}

TEST_F(PolicyFiles, SocketRequestsByTheMastersPortsAndTheRequestersOwnHost) {
  // The host's master socket file, read and valid.
  SecurityDomain* site = Site("g.example");
  ASSERT_NE(site, nullptr);
  IPAddress address;
  const uint8_t bytes[4] = {127, 0, 0, 1};
  address.SetBytes(bytes);
  PolicyFile* master = PolicyFile::MakeSocket(&manager(), site, "g.example", address, 843, false);
  ASSERT_NE(master, nullptr);
  ASSERT_TRUE(Parse(master, Doc("<allow-access-from domain=\"a.example\" to-ports=\"5000\"/>")));
  master->state = PolicyFile::kValid;
  site->socket_meta_policy = kMetaAll;
  site->address = address;
  manager().Register(master);
  SecurityContext* a = Movie("http://a.example/m.swf");
  SecurityContext* g = Movie("http://g.example/m.swf");
  Request(a, "xmlsocket://g.example:5000");
  EXPECT_EQ(g_answers.lines, std::vector<std::string>{"xmlsocket://g.example:5000 allowed"});
  // A port the master does not list: the port itself is asked first.
  Request(a, "xmlsocket://g.example:6000");
  PolicyFile* own = Find("xmlsocket://g.example:6000");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->state, PolicyFile::kNew);
  EXPECT_EQ(g_answers.lines.size(), 1u) << "waits for the port's own file";
  manager().FinishSocketFetch(own, false, nullptr);
  EXPECT_EQ(g_answers.lines.back(), "xmlsocket://g.example:6000 denied");
  // The requester's own host, a high port no entry allows.
  SecurityRequest* r = SecurityRequest::Create(&player(), g, &Record, g->url(),
                                               "xmlsocket://g.example:7000",
                                               SecurityRequest::kStrictMode);
  ASSERT_NE(r, nullptr);
  manager().Decide(&player(), r);
  PolicyFile* high = Find("xmlsocket://g.example:7000");
  ASSERT_NE(high, nullptr);
  manager().FinishSocketFetch(high, false, nullptr);
  EXPECT_EQ(g_answers.lines.back(), "xmlsocket://g.example:7000 denied");
  EXPECT_EQ(g_answers.lines.size(), 3u);
}

// The socket ways through the decision: requests park in a master or a
// port's file while it is new, loading or read; a file of the host at
// another address never answers; a failed master without an address is
// dropped when the address lookup failed; and a host whose meta-policy
// fetches no files refuses what its master refused, at any port.
TEST_F(PolicyFiles, SocketRequestsWaitForTheirFilesAndOnlyTheTargetsAddressCounts) {
  SecurityContext* a = Movie("http://a.example/m.swf");
  ASSERT_NE(a, nullptr);
  IPAddress here;
  const uint8_t here_bytes[4] = {127, 0, 0, 1};
  here.SetBytes(here_bytes);
  IPAddress elsewhere;
  const uint8_t elsewhere_bytes[4] = {127, 0, 0, 2};
  elsewhere.SetBytes(elsewhere_bytes);
  auto socket_file = [&](const char* host, int32_t port) -> PolicyFile* {
    for (PolicyFile* f = manager().first_file(); f; f = f->next) {
      if (f->socket && f->host && std::string(f->host) == host && f->port == port) return f;
    }
    return nullptr;
  };
  // Fails every fetch of the host that holds requests, until none does
  // (a request a failed master gave back waits in its port's file).
  auto fail_fetches = [&](const char* host) {
    for (bool again = true; again;) {
      again = false;
      for (PolicyFile* f = manager().first_file(); f; f = f->next) {
        if (f->socket && f->host && std::string(f->host) == host && f->HasPendingRequests()) {
          manager().FinishSocketFetch(f, false, nullptr);
          again = true;
          break;
        }
      }
    }
  };
  auto request = [&](const char* target, uint8_t address_state = 0) {
    SecurityRequest* r = SecurityRequest::Create(&player(), a, &Record, a->url(), target,
                                                 SecurityRequest::kStrictMode);
    ASSERT_NE(r, nullptr);
    r->address_state = address_state;
    manager().Decide(&player(), r);
  };

  // A master that is new, loading or read holds every request for its host.
  request("xmlsocket://h.example:5000");
  PolicyFile* master = socket_file("h.example", 843);
  ASSERT_NE(master, nullptr);
  for (uint8_t state : {PolicyFile::kLoading, PolicyFile::kSocketLoaded}) {
    master->state = state;
    request("xmlsocket://h.example:5000");
  }
  EXPECT_TRUE(g_answers.lines.empty()) << "all three wait in the master";
  EXPECT_TRUE(master->HasPendingRequests());
  fail_fetches("h.example");
  EXPECT_EQ(g_answers.lines, std::vector<std::string>(3, "xmlsocket://h.example:5000 denied"));

  // The lookup of the address failed: the failed master without an address
  // is dropped and a new one asked.
  g_answers = Answers();
  ASSERT_EQ(master->state, PolicyFile::kFailed);
  request("xmlsocket://h.example:5000", 1);
  PolicyFile* again = socket_file("h.example", 843);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->state, PolicyFile::kNew);
  EXPECT_TRUE(g_answers.lines.empty()) << "waits in the new master";
  EXPECT_TRUE(again->HasPendingRequests());
  fail_fetches("h.example");
  EXPECT_EQ(g_answers.lines, std::vector<std::string>{"xmlsocket://h.example:5000 denied"});

  // g.example at 127.0.0.1: its master allows a.example at port 5000 only;
  // a file of port 6001 that allows a.example lies at 127.0.0.2.
  SecurityDomain* site = Site("g.example");
  ASSERT_NE(site, nullptr);
  site->socket_meta_policy = kMetaAll;
  site->address = here;
  PolicyFile* g_master = PolicyFile::MakeSocket(&manager(), site, "g.example", here, 843, false);
  ASSERT_NE(g_master, nullptr);
  ASSERT_TRUE(Parse(g_master, Doc("<allow-access-from domain=\"a.example\" to-ports=\"5000\"/>")));
  g_master->state = PolicyFile::kValid;
  manager().Register(g_master);
  PolicyFile* other_address = PolicyFile::MakeSocket(&manager(), site, "g.example", elsewhere, 6001, false);
  ASSERT_NE(other_address, nullptr);
  ASSERT_TRUE(Parse(other_address, Doc("<allow-access-from domain=\"a.example\" to-ports=\"6001\"/>")));
  other_address->state = PolicyFile::kValid;
  manager().Register(other_address);
  g_answers = Answers();
  request("xmlsocket://g.example:6001");
  EXPECT_TRUE(g_answers.lines.empty()) << "the file at 127.0.0.2 does not answer for 127.0.0.1";
  PolicyFile* own_port = nullptr;
  for (PolicyFile* f = manager().first_file(); f; f = f->next) {
    if (f->socket && f->port == 6001 && f != other_address) own_port = f;
  }
  ASSERT_NE(own_port, nullptr) << "the port's own file is asked at the target's address";
  EXPECT_TRUE(own_port->address.SameHost(here));
  // The port's file, new, loading or read, holds the requests too.
  for (uint8_t state : {PolicyFile::kLoading, PolicyFile::kSocketLoaded}) {
    own_port->state = state;
    request("xmlsocket://g.example:6001");
  }
  EXPECT_TRUE(g_answers.lines.empty());
  manager().FinishSocketFetch(own_port, false, nullptr);
  EXPECT_EQ(g_answers.lines, std::vector<std::string>(3, "xmlsocket://g.example:6001 denied"));

  // A meta-policy that fetches no files: what the master refused is refused
  // at once, at a high port and at a low one, and nothing is fetched.
  site->socket_meta_policy = kMetaNone;
  for (const char* target : {"xmlsocket://g.example:7001", "xmlsocket://g.example:1000"}) {
    SCOPED_TRACE(target);
    g_answers = Answers();
    request(target);
    EXPECT_EQ(g_answers.lines, std::vector<std::string>{std::string(target) + " denied"});
  }
  g_answers = Answers();
  request("xmlsocket://g.example:5000");
  EXPECT_EQ(g_answers.lines, std::vector<std::string>{"xmlsocket://g.example:5000 allowed"})
      << "what the master allows still holds";
}

}  // namespace
