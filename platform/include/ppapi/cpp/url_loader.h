// Document loads. Never delivered here; the type completes the instance's
// virtual interface.
#ifndef PPAPI_CPP_URL_LOADER_H_
#define PPAPI_CPP_URL_LOADER_H_

namespace pp {

class URLLoader {};

}  // namespace pp

#endif  // PPAPI_CPP_URL_LOADER_H_
