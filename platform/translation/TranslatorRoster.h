// The translators of the process: one per image format, built in.
//
// Default() is the process's roster, made on first use and never deleted; every call is safe
// from any thread at once (a translation keeps its state on the caller's stack). A source
// stream is read from its current position, which is left as it was by Identify. Identify
// reads only the first bytes of a stream: a bitmap stream, or a file whose content one codec
// recognises (the content decides, so hint types and MIME types are not needed). Translate decodes the source into a bitmap
// and writes it to the destination as the wanted type: B_TRANSLATOR_BITMAP (given straight to a
// BBitmapStream destination, without a copy), 'JPEG' or 'PNG '. A source already in the wanted
// type is copied as it is.
#pragma once

#include <support/DataIO.h>
#include <translation/TranslationDefs.h>
#include <translation/TranslatorFormats.h>

class BMessage;

class BTranslatorRoster
{
public:
	BTranslatorRoster();
	virtual ~BTranslatorRoster();

	static BTranslatorRoster* Default();

	// Finds the translator that reads source (and can give wantType, unless 0).
	// B_NO_TRANSLATOR when none does.
	virtual status_t Identify(BPositionIO* source, BMessage* ioExtension, translator_info* _info,
	    uint32 hintType = 0, const char* hintMIME = nullptr, uint32 wantType = 0);

	// The translators, as a new array the caller deletes with delete[].
	virtual status_t GetTranslators(translator_id** _ids, int32* _count);
	// Every translator that reads source (and gives wantType, unless 0), best first; the
	// caller deletes *_info with delete[].
	virtual status_t GetTranslators(BPositionIO* source, BMessage* ioExtension,
	    translator_info** _info, int32* _count, uint32 hintType = 0, const char* hintMIME = nullptr,
	    uint32 wantType = 0);
	virtual status_t GetTranslatorInfo(
	    translator_id id, const char** _name, const char** _info, int32* _version);
	// The formats a translator reads or writes; the array belongs to the roster.
	virtual status_t GetInputFormats(
	    translator_id id, const translation_format** _formats, int32* _count);
	virtual status_t GetOutputFormats(
	    translator_id id, const translation_format** _formats, int32* _count);

	// info may be null (the source is identified first); ioExtension is not read.
	virtual status_t Translate(BPositionIO* source, const translator_info* info,
	    BMessage* ioExtension, BPositionIO* destination, uint32 wantOutType, uint32 hintType = 0,
	    const char* hintMIME = nullptr);
	virtual status_t Translate(translator_id id, BPositionIO* source, BMessage* ioExtension,
	    BPositionIO* destination, uint32 wantOutType);

private:
	BTranslatorRoster(const BTranslatorRoster&) = delete;
	BTranslatorRoster& operator=(const BTranslatorRoster&) = delete;
};
