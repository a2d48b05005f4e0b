#include "RarCrypto.h"
