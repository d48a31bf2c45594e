// The dispatchers of the native tables, one per table. Each receives the
// native call record and stores its result there. Tables whose classes are
// not built yet have dispatchers that leave the result undefined.
#ifndef PLAYER_CORE_NATIVE_TABLE_DISPATCHERS_H_
#define PLAYER_CORE_NATIVE_TABLE_DISPATCHERS_H_

#include "player/script/as_native_call.h"

// Device natives of table 5 answer method indices 10 to 420.
constexpr int32_t kFirstDeviceNative = 10;
constexpr int32_t kLastDeviceNative = 420;

void ObjectProc(AsNativeCall* call);            // 101
void NumberProc(AsNativeCall* call);            // 106
void BooleanProc(AsNativeCall* call);           // 107
void StringProc(AsNativeCall* call);            // 251
void ArrayProc(AsNativeCall* call);             // 252
void ButtonProc(AsNativeCall* call);            // 105
void SetPropFlagsProc(AsNativeCall* call);      // 1
void MovieClipProc(AsNativeCall* call);         // 900
void CaseMapProc(AsNativeCall* call);           // 102
void TextFieldProc(AsNativeCall* call);         // 104
void KeyProc(AsNativeCall* call);               // 800
void DateProc(AsNativeCall* call);              // 103
void MathProc(AsNativeCall* call);              // 200
void TextFormatProc(AsNativeCall* call);        // 110
void XMLNodeProc(AsNativeCall* call);           // 253
void XmlTokenProc(AsNativeCall* call);          // 300
void LoadVarsProc(AsNativeCall* call);          // 301
void XMLSocketProc(AsNativeCall* call);         // 400
void ConvertProc(AsNativeCall* call);           // 3
void ClassLibraryTestProc(AsNativeCall* call);  // 2
void ColorProc(AsNativeCall* call);             // 700
void CapabilitiesProc(AsNativeCall* call);      // 11
void SoundProc(AsNativeCall* call);             // 500
void StyleSheetProc(AsNativeCall* call);        // 113
void IntervalProc(AsNativeCall* call);          // 250
void SharedObjectProc(AsNativeCall* call);      // 2106
void LocalConnectionProc(AsNativeCall* call);   // 2200
void SecurityProc(AsNativeCall* call);          // 12
void StageProc(AsNativeCall* call);             // 666
void DrawingProc(AsNativeCall* call);           // 901
void GlobalsProc(AsNativeCall* call);           // 100
void SetNativeProc(AsNativeCall* call);         // 4
void DeviceNativeProc(AsNativeCall* call);      // 5
void SelectionProc(AsNativeCall* call);         // 600
void MovieClipLoaderProc(AsNativeCall* call);   // 112
void DataRequestProc(AsNativeCall* call);       // 402
void ExtendedEventsProc(AsNativeCall* call);    // 2400
void BitmapDataProc(AsNativeCall* call);        // 1100
void ColorTransformProc(AsNativeCall* call);    // 1105
void TransformProc(AsNativeCall* call);         // 1106

// The accessors of XML documents (contentType, docTypeDecl, ignoreWhite,
// loaded, status, xmlDecl; getter 2k, setter 2k + 1), bound on the XML
// prototype; in no table.
void XmlDocumentProc(AsNativeCall* call);

// The host's natives that _global holds for an extended client (creation
// flag 0x10); they are in no table: the FileManager constructor, and
// ApplicationManager (data 0) with its launchApplication (data 1). They and
// table 5 (DeviceNativeProc) go to the installed PlayerHost.
void FileManagerProc(AsNativeCall* call);
void ApplicationManagerProc(AsNativeCall* call);

#endif  // PLAYER_CORE_NATIVE_TABLE_DISPATCHERS_H_
