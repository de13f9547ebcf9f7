#include <zel/datetime.h>
