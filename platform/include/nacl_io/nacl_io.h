// The POSIX file layer. Files are opened with ordinary streams and calls on
// the names HostPath gives (see host_path.h).
#ifndef NACL_IO_NACL_IO_H_
#define NACL_IO_NACL_IO_H_

#include "nacl_io/host_path.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/ppb.h"

extern "C" {

// Prepares the layer for an instance. Returns 0; repeated calls are harmless.
int nacl_io_init_ppapi(PP_Instance instance, PPB_GetInterface get_interface);

// Mounts a file system. Only "html5fs" is known: it maps the target onto the
// browser's persistent directory (the host's --persistent-dir). The data
// string is read as options and ignored (no quota is enforced). Returns 0,
// also for a repeated mount at the same target, or -1 with errno set: ENODEV
// for an unknown type, EINVAL for a relative target, ENOENT when the
// persistent directory is unset or missing, EACCES when the browser refuses
// (its "failMount" switch).
//
// This is the layer's mount call; it has its own name because mount(2) is
// the operating system's.
int nacl_io_stub_mount(const char* source, const char* target, const char* filesystem_type,
                       unsigned long mount_flags, const void* data);

}  // extern "C"

#endif  // NACL_IO_NACL_IO_H_
