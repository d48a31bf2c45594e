/* Interface tables between a script engine that hosts extensions and the
 * extensions it loads. Every interface is a record whose first word points to
 * a table of functions; whoever holds the interface pointer calls through
 * that table.
 *
 * - IQVActionScriptExtension (interface id 0x1002019): what an extension
 *   offers the engine, eight entries; each takes the interface pointer first.
 * - IQVActionScriptEngine: what the engine offers an extension. Only the
 *   entries an extension relies on are named; the others are the host's and
 *   keep their places. Entries take exactly the arguments listed (entry 0
 *   alone gets the engine).
 * - IQVSecurityContext: the engine's permission record for one extension;
 *   its entries take the context first.
 *
 * Plain C, so that an engine written in either language can include it. */
#ifndef EXTKIT_IQV_INTERFACES_H_
#define EXTKIT_IQV_INTERFACES_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IQV_ACTIONSCRIPT_EXTENSION_ID 0x1002019u

/* Engine-side things an extension only passes back: opaque. */
typedef struct IQVObject IQVObject;             /* a script object */
typedef struct IQVArgumentList IQVArgumentList; /* a list of call arguments */
typedef struct IQVCallContext IQVCallContext;   /* the context value of one method call */

typedef struct IQVActionScriptEngine IQVActionScriptEngine;
typedef struct IQVSecurityContext IQVSecurityContext;
typedef struct IQVActionScriptExtension IQVActionScriptExtension;

typedef void (*IQVHostEntry)(void); /* an entry the extension does not use */

typedef struct IQVActionScriptEngineTable {
  int32_t (*Attach)(IQVActionScriptEngine* engine);                                   /* 0 */
  IQVHostEntry host1[6];                                                              /* 1-6 */
  int32_t (*BeginMethodCall)(IQVCallContext* context);                                /* 7 */
  IQVHostEntry host8[3];                                                              /* 8-10 */
  int32_t (*GetIntegerProperty)(IQVObject* object, const char* name, int32_t* out);   /* 11 */
  int32_t (*GetStringProperty)(IQVObject* object, const char* name, char* buffer,
                               int32_t size);                                         /* 12 */
  IQVHostEntry host13;                                                                /* 13 */
  int32_t (*SetIntegerProperty)(IQVObject* object, const char* name, int32_t value);  /* 14 */
  int32_t (*SetStringProperty)(IQVObject* object, const char* name, const char* text);/* 15 */
  IQVHostEntry host16;                                                                /* 16 */
  int32_t (*GetArgumentCount)(IQVArgumentList* arguments, int32_t* count);            /* 17 */
  IQVHostEntry host18;                                                                /* 18 */
  int32_t (*GetArgumentText)(IQVArgumentList* arguments, char* buffer, int32_t capacity,
                             int32_t index);                                          /* 19 */
  int32_t (*GetArgumentObject)(IQVArgumentList* arguments, IQVObject** out,
                               int32_t index);                                        /* 20 */
  int32_t (*NewArgumentList)(int32_t count, IQVArgumentList** out);                   /* 21 */
  IQVHostEntry host22;                                                                /* 22 */
  int32_t (*SetArgumentNumber)(IQVArgumentList* list, int32_t index, double value);   /* 23 */
  IQVHostEntry host24[3];                                                             /* 24-26 */
  int32_t (*CallMethod)(IQVObject* object, const char* method, IQVArgumentList* list);/* 27 */
  int32_t (*RequestUpdates)(IQVObject* object);                                       /* 28 */
  int32_t (*EndUpdates)(IQVObject* object);                                           /* 29 */
  int32_t (*RetainObject)(IQVObject* object);                                         /* 30 */
  int32_t (*ReleaseObject)(IQVObject* object);                                        /* 31 */
  IQVHostEntry host32[2];                                                             /* 32-33 */
  int32_t (*GetNumberProperty)(IQVObject* object, const char* name, double* out);     /* 34 */
  int32_t (*GetBooleanProperty)(IQVObject* object, const char* name, int32_t* out);   /* 35 */
  int32_t (*SetNumberProperty)(IQVObject* object, const char* name, double value);    /* 36 */
  int32_t (*SetBooleanProperty)(IQVObject* object, const char* name, int32_t value);  /* 37 */
} IQVActionScriptEngineTable;

struct IQVActionScriptEngine {
  const IQVActionScriptEngineTable* table;
};

typedef struct IQVSecurityContextTable {
  int32_t (*Retain)(IQVSecurityContext* context);  /* 0 */
  int32_t (*Release)(IQVSecurityContext* context); /* 1 */
  IQVHostEntry host2;                              /* 2 */
  /* The permission bits, 32 to a word, and the number of words; 0 on success. */
  int32_t (*GetPermissions)(IQVSecurityContext* context, const uint32_t** bits,
                            int32_t* words); /* 3 */
} IQVSecurityContextTable;

struct IQVSecurityContext {
  const IQVSecurityContextTable* table;
};

typedef struct IQVActionScriptExtensionTable {
  int32_t (*AddRef)(IQVActionScriptExtension* self);                                   /* 0 */
  int32_t (*Release)(IQVActionScriptExtension* self);                                  /* 1 */
  int32_t (*QueryInterface)(IQVActionScriptExtension* self, uint32_t id, void** out);  /* 2 */
  int32_t (*Construct)(IQVActionScriptExtension* self, IQVActionScriptEngine* engine,
                       IQVArgumentList* arguments);                                    /* 3 */
  int32_t (*Destruct)(IQVActionScriptExtension* self);                                 /* 4 */
  /* The buffer holds length + 1 bytes. */
  int32_t (*ToString)(IQVActionScriptExtension* self, char* buffer, int32_t length);   /* 5 */
  int32_t (*CallMethod)(IQVActionScriptExtension* self, IQVObject* object,
                        IQVCallContext* context, const char* name,
                        IQVArgumentList* arguments);                                   /* 6 */
  /* value is passed on to the extension's native listeners untouched. */
  int32_t (*Update)(IQVActionScriptExtension* self, intptr_t value, int32_t* done);    /* 7 */
} IQVActionScriptExtensionTable;

struct IQVActionScriptExtension {
  const IQVActionScriptExtensionTable* table;
};

#ifdef __cplusplus
}  /* extern "C" */

#include <cstddef>

/* Entries sit at fixed places: a function pointer per slot. */
static_assert(offsetof(IQVActionScriptEngineTable, BeginMethodCall) == 7 * sizeof(void*), "slot 7");
static_assert(offsetof(IQVActionScriptEngineTable, GetIntegerProperty) == 11 * sizeof(void*),
              "slot 11");
static_assert(offsetof(IQVActionScriptEngineTable, SetIntegerProperty) == 14 * sizeof(void*),
              "slot 14");
static_assert(offsetof(IQVActionScriptEngineTable, GetArgumentCount) == 17 * sizeof(void*),
              "slot 17");
static_assert(offsetof(IQVActionScriptEngineTable, GetArgumentText) == 19 * sizeof(void*),
              "slot 19");
static_assert(offsetof(IQVActionScriptEngineTable, SetArgumentNumber) == 23 * sizeof(void*),
              "slot 23");
static_assert(offsetof(IQVActionScriptEngineTable, CallMethod) == 27 * sizeof(void*), "slot 27");
static_assert(offsetof(IQVActionScriptEngineTable, GetNumberProperty) == 34 * sizeof(void*),
              "slot 34");
static_assert(sizeof(IQVActionScriptEngineTable) == 38 * sizeof(void*), "38 slots");
static_assert(offsetof(IQVSecurityContextTable, GetPermissions) == 3 * sizeof(void*), "slot 3");
static_assert(sizeof(IQVActionScriptExtensionTable) == 8 * sizeof(void*), "eight entries");
#endif

#endif /* EXTKIT_IQV_INTERFACES_H_ */
