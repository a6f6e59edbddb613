/* Splits a URL, searches its query string, splits a list, and copies within bounds. */
#include <stdio.h>
#include <string.h>
#include <zxstr.h>

int main(void) {
    const char* const url = "http://user:pass@media.example:8080/live/one.m3u8?id=7&lang=en+gb";
    char proto[16];
    char auth[64];
    char host[64];
    char path[256];
    int port = -1;
    uint8_t is_bracketed = 0;
    zxstr_api_urlSplit(proto, sizeof proto, auth, sizeof auth, host, sizeof host, &port, path,
                       sizeof path, &is_bracketed, url);
    printf("%s, host %s, port %d, path %s\n", proto, host, port, path);

    const char* const query = strchr(path, '?');
    char value[32];
    if (zxstr_api_findTag(value, sizeof value, "lang", query) == 1) {
        printf("language: %s\n", value);
    }

    char list[] = "news, sports,,films"; /* the call writes into it */
    char* fields[sizeof list / 2];       /* enough for any text of this size */
    const int32_t count = zxstr_api_split(list, ", ", fields);
    for (int32_t i = 0; i < count; ++i) {
        printf("channel %d: %s\n", i + 1, fields[i]);
    }

    char name[8];
    if (zxstr_api_lcpy(name, "a name that is long", sizeof name) >= sizeof name) {
        printf("cut to \"%s\"\n", name);
    }
    return 0;
}
