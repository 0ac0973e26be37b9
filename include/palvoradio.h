/* palvoradio: the C interface a co-op component calls. */
#ifndef PALVORADIO_H
#define PALVORADIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define PALVORADIO_API __declspec(dllexport)
#else
#define PALVORADIO_API __attribute__((visibility("default")))
#endif

/* The version of this interface: 2. */
PALVORADIO_API uint32_t palvoradio_version(void);

#ifdef __cplusplus
}
#endif

#endif
