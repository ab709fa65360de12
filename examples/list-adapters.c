/*
 * list-adapters: loads the Tarquel detection module at run time, as a network setup does, lists
 * the adapter types it knows with their parameters, searches ISA bus 0 for adapters of every
 * type and prints the configuration of each one found.
 *
 *   cc -std=c11 $(pkg-config --cflags tarqdet) list-adapters.c -o list-adapters -ldl
 *   ./list-adapters [MODULE]
 *
 * MODULE is the module's file (default libtarqdet.so.1, or tarqdet.dll on Windows, found where
 * the system looks for libraries).  Only the header <tarqdet/ncdetect.h> is needed to build.
 */
#include <stdio.h>
#include <stdlib.h>
#include <tarqdet/ncdetect.h>

#if defined(_WIN32)
#include <windows.h>
#define DEFAULT_MODULE "tarqdet.dll"
#else
#include <dlfcn.h>
#define DEFAULT_MODULE "libtarqdet.so.1"
#endif

/* The exports this program calls, looked up by name. */
struct Module {
    NcDetectIdentifyFn Identify;
    NcDetectQueryMaskFn QueryMask;
    NcDetectParamRangeFn ParamRange;
    NcDetectQueryParameterNameFn QueryParameterName;
    NcDetectFirstNextFn FirstNext;
    NcDetectOpenHandleFn OpenHandle;
    NcDetectQueryCfgFn QueryCfg;
    NcDetectCloseHandleFn CloseHandle;
};

#if defined(_WIN32)
static void* open_module(const char* path) { return (void*)LoadLibraryA(path); }
static void* find_export(void* module, const char* name) {
    return (void*)GetProcAddress((HMODULE)module, name);
}
static const char* load_error(void) { return "LoadLibrary failed"; }
#else
static void* open_module(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* find_export(void* module, const char* name) { return dlsym(module, name); }
static const char* load_error(void) { return dlerror(); }
#endif

/* Looks one export up; a module without it is not a detection module. */
static int bind(void* module, const char* name, void** slot) {
    *slot = find_export(module, name);
    if (*slot == NULL) {
        fprintf(stderr, "list-adapters: the module has no %s\n", name);
        return 0;
    }
    return 1;
}

static int load(const char* path, struct Module* m) {
    void* module = open_module(path);
    if (module == NULL) {
        fprintf(stderr, "list-adapters: cannot load %s: %s\n", path, load_error());
        return 0;
    }
    /* Function pointers are stored through void* slots, as dlsym hands them out (POSIX). */
    return bind(module, "NcDetectIdentify", (void**)&m->Identify) &&
           bind(module, "NcDetectQueryMask", (void**)&m->QueryMask) &&
           bind(module, "NcDetectParamRange", (void**)&m->ParamRange) &&
           bind(module, "NcDetectQueryParameterName", (void**)&m->QueryParameterName) &&
           bind(module, "NcDetectFirstNext", (void**)&m->FirstNext) &&
           bind(module, "NcDetectOpenHandle", (void**)&m->OpenHandle) &&
           bind(module, "NcDetectQueryCfg", (void**)&m->QueryCfg) &&
           bind(module, "NcDetectCloseHandle", (void**)&m->CloseHandle);
}

/* The module's text is ASCII in 16-bit characters: narrowed into out (size bytes). */
static const char* narrow(const NcDetectChar* text, char* out, size_t size) {
    size_t i = 0;
    for (; i + 1 < size && text[i] != 0; ++i) {
        out[i] = text[i] < 0x80 ? (char)text[i] : '?';
    }
    out[i] = '\0';
    return out;
}

/* Prints each parameter of a type with its display name and allowed values. */
static void print_parameters(const struct Module* m, int32_t type) {
    NcDetectChar mask[64];
    if (m->QueryMask(type, mask, 64) != NO_ERROR) {
        return;
    }
    /* The mask names each parameter, followed by two strings of its own: skip those. */
    const NcDetectChar* entry = mask;
    while (*entry != 0) {
        char name[32], display[32];
        narrow(entry, name, sizeof name);
        /* Only "DMA" has a display name.  Its size is checked against bytes, so a 32-character
         * buffer passes 32 and is big enough for the 10 characters written. */
        NcDetectChar label[32];
        if (m->QueryParameterName(entry, label, 32) == NO_ERROR) {
            narrow(label, display, sizeof display);
        } else {
            snprintf(display, sizeof display, "%s", name);
        }
        int32_t values[16];
        int32_t count = 16;
        printf("  %-7s %-10s", name, display);
        if (m->ParamRange(type, entry, values, &count) == NO_ERROR) {
            for (int32_t i = 0; i < count; ++i) {
                printf(entry[0] == 'I' && entry[1] == 'O' ? " 0x%x" : " %d", (int)values[i]);
            }
        }
        printf("\n");
        for (int skip = 0; skip < 3 && *entry != 0; ++skip) {
            while (*entry++ != 0) {
            }
        }
    }
}

/* Searches ISA bus 0 for adapters of one type and prints each one's configuration list. */
static int search(const struct Module* m, int32_t type, const char* type_name) {
    int found = 0;
    uint32_t token = 0, confidence = 0;
    uint32_t first = 1;
    while (m->FirstNext(type, NCDETECT_BUS_ISA, 0, first, &token, &confidence) == NO_ERROR &&
           confidence != 0) {
        first = 0;
        void* handle = NULL;
        if (m->OpenHandle(token, &handle) != NO_ERROR) {
            continue;
        }
        NcDetectChar config[64];
        if (m->QueryCfg(handle, config, 64) == NO_ERROR) {
            printf("%s (token %u, confidence %u):", type_name, (unsigned)token,
                   (unsigned)confidence);
            /* Name and value strings in turn, up to the empty string that ends the list. */
            for (const NcDetectChar* s = config; *s != 0;) {
                char text[32];
                printf(" %s", narrow(s, text, sizeof text));
                while (*s++ != 0) {
                }
            }
            printf("\n");
            found++;
        }
        m->CloseHandle(handle);
    }
    return found;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : DEFAULT_MODULE;
    struct Module m;
    if (!load(path, &m)) {
        return 1;
    }

    /* Types: netcard identifiers 1000, 1100, ... until the module has no more. */
    int32_t types[16];
    char names[16][16];
    int type_count = 0;
    printf("Adapter types:\n");
    for (int32_t id = 1000; type_count < 16; id += 100) {
        NcDetectChar name[16];
        uint32_t status = m.Identify(id, name, 16);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != NO_ERROR) {
            fprintf(stderr, "list-adapters: NcDetectIdentify(%d) answered %u\n", (int)id,
                    (unsigned)status);
            return 1;
        }
        types[type_count] = id;
        narrow(name, names[type_count], sizeof names[type_count]);
        printf("%s (%d)\n", names[type_count], (int)id);
        print_parameters(&m, id);
        type_count++;
    }

    printf("\nAdapters on ISA bus 0:\n");
    int found = 0;
    for (int i = 0; i < type_count; ++i) {
        found += search(&m, types[i], names[i]);
    }
    printf("%d found.\n", found);
    return EXIT_SUCCESS;
}
