// HTTPCurlObject: the process-wide state of the HTTP client library
// (built with the HTTP service).
#ifndef DORVIK_NET_HTTP_CURL_OBJECT_H_
#define DORVIK_NET_HTTP_CURL_OBJECT_H_

class HTTPCurlObject {
 public:
  // cert_file: the certificate list the library verifies peers with.
  static void CurlGlobalInit(const char* cert_file, int flags);
  static void CurlGlobalCleanup();
  // The multi handle every request joins; 0 when it cannot be made.
  static int CurlMultiInit();
  static void CurlMultiCleanup(int force);
  // Whether HTTP objects go through the library (the built-in client
  // otherwise).
  static bool UseLibcurl();

 private:
  HTTPCurlObject() = delete;
};

#endif  // DORVIK_NET_HTTP_CURL_OBJECT_H_
