// Stand-in for the Android system-property read. Values come from a small
// table that tests set, or from the environment: the property "a.b.c" is read
// from QEL_SYSPROP_a_b_c when the table has no entry for it.
#pragma once

#define PROP_VALUE_MAX 92

extern "C" {
// Copies the value (at most PROP_VALUE_MAX - 1 bytes) and returns its length;
// an unknown property gives "" and 0.
int __system_property_get(const char* name, char* value);
}

namespace qel::platform {

void setSystemProperty(const char* name, const char* value);
void clearSystemProperty(const char* name);
void clearSystemProperties();

}  // namespace qel::platform
