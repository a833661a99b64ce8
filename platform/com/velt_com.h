/* The interface layout lives beside the public header it belongs to (host/include), so that
 * the installed header set is complete on its own; this name stays for the sources that use it.
 */
#include "host/include/velt_com.h"
