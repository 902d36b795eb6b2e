/*
 * Status codes every library returns and the largest image the libraries
 * accept. Plain C, so that the public headers can include it: libZorvBase's
 * header declares these names to its callers through this file.
 */
#ifndef ZORV_STATUS_H
#define ZORV_STATUS_H

#define ERR_OUT_OF_MEMORY 0x10001000
#define ERR_INVALID_PARAM 0x10001002
#define ERR_NOT_INITIALIZED 0x10001011

/* Largest image (in pixels) that the loader decodes. Larger images are
 * refused from their header, before any pixel memory is allocated. */
#define ZORV_MAX_IMAGE_PIXELS 200000000LL

#endif /* ZORV_STATUS_H */
