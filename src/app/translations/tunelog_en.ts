<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="IDS_SongUsageNotSaved">
        <source>The song usage log could not be saved: %1</source>
        <translation>The song usage log could not be saved: %1</translation>
    </message>
    <message id="IDS_FormCaption">
        <source>Songübersicht</source>
        <translation>Tunelog</translation>
    </message>
    <message id="IDS_PleaseWait">
        <source>Bitte warten!</source>
        <translation>Please wait!</translation>
    </message>
    <message id="IDS_LoadingSongs">
        <source>Lade Songs</source>
        <translation>Loading Songs</translation>
    </message>
    <message id="IDS_LoadingSchedule">
        <source>Lade Ablaufplan</source>
        <translation>Loading Schedule</translation>
    </message>
    <message id="IDS_SongCount">
        <source>%1 Songs</source>
        <translation>%1 Songs</translation>
    </message>
    <message id="IDS_SyncError">
        <source>Synchronisationsfehler - Der Song wurde nicht gespeichert</source>
        <translation>Synchronization Error - The song could not be saved.</translation>
    </message>
    <message id="IDS_ConfirmMoveToTrash">
        <source>Soll die Datei „%1“ in den Papierkorb verschoben werden?</source>
        <translation>Move the file &quot;%1&quot; to the trash?</translation>
    </message>
    <message id="IDS_NotMovedToTrash">
        <source>Die Datei „%1“ konnte nicht in den Papierkorb verschoben werden.</source>
        <translation>The file &quot;%1&quot; could not be moved to the trash.</translation>
    </message>
    <message id="IDS_DropTargetExists">
        <source>Eine Datei dieses Namens ist dort schon vorhanden.</source>
        <translation>A file of this name is already there.</translation>
    </message>
    <message id="IDS_DropRefused">
        <source>Nicht nach „%1“ verschoben oder kopiert:
%2</source>
        <translation>Not moved or copied to &quot;%1&quot;:
%2</translation>
    </message>
    <message id="IDS_DropIsAFolder">
        <source>Dies ist ein Ordner; nur Dateien werden verschoben oder kopiert.</source>
        <translation>This is a folder; only files are moved or copied.</translation>
    </message>
    <message id="IDS_DropNotAPlainFile">
        <source>Dies ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät); sie bleibt unberührt.</source>
        <translation>This is not a plain file (but a pipe or a device, say); it was left alone.</translation>
    </message>
    <message id="IDS_DropCopying">
        <source>Dateien werden nach „%1“ kopiert …</source>
        <translation>Copying files to &quot;%1&quot; …</translation>
    </message>
    <message id="IDS_DropMoving">
        <source>Dateien werden nach „%1“ verschoben …</source>
        <translation>Moving files to &quot;%1&quot; …</translation>
    </message>
    <message id="IDS_AddSongNotSent">
        <source>Nicht an Lyrivox gesendet, weil der Dateiname Zeichen enthält, die sich nicht übermitteln lassen (bitte im Dateimanager umbenennen):
%1</source>
        <translation>Not sent to Lyrivox, because the file name holds characters that cannot be passed on (please rename it in the file manager):
%1</translation>
    </message>
    <message id="IDS_AddSongNotReceived">
        <source>Ein Song hat Lyrivox nicht erreicht, weil Lyrivox keine Nachrichten mehr annimmt (es reagiert nicht oder wurde beendet). Bitte fügen Sie ihn dem Ablaufplan erneut hinzu, sobald Lyrivox wieder reagiert.</source>
        <translation>One song did not reach Lyrivox, because Lyrivox no longer takes messages (it does not respond or was closed). Please add it to the schedule again once Lyrivox responds.</translation>
    </message>
    <message id="IDS_AddSongsNotReceived">
        <source>%1 Songs haben Lyrivox nicht erreicht, weil Lyrivox keine Nachrichten mehr annimmt (es reagiert nicht oder wurde beendet). Bitte fügen Sie sie dem Ablaufplan erneut hinzu, sobald Lyrivox wieder reagiert.</source>
        <translation>%1 songs did not reach Lyrivox, because Lyrivox no longer takes messages (it does not respond or was closed). Please add them to the schedule again once Lyrivox responds.</translation>
    </message>
    <message id="IDS_Extension_invalid">
        <source>Dateiendung ungültig. Kann "%1" nicht nach "%2" umbenennen.</source>
        <translation>Invalid file extension. Could not rename "%1" to "%2"</translation>
    </message>
    <message id="IDS_SongFileChanged">
        <source>Die Songdatei "%1" wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Es wurde nichts gespeichert; Ihre Änderung ist noch offen.
Escape verwirft Ihre Änderung, F5 liest die Songdateien neu.</source>
        <translation>The song file "%1" was changed by another program after it was read. Nothing was saved; your change is still pending.
Press Escape to discard your change, or F5 to read the song files again.</translation>
    </message>
    <message id="IDS_SongFileChangedReread">
        <source>Die Songdatei "%1" wurde von einem anderen Programm geändert. Ihre Änderung daran wurde verworfen; die Songdateien werden neu gelesen.</source>
        <translation>The song file "%1" was changed by another program. Your change to it was discarded; the song files are read again.</translation>
    </message>
    <message id="IDS_SongFileChangedSchedule">
        <source>Die Songdatei "%1" wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Es wurde nichts gespeichert; Ihre Änderung ist noch offen.
Escape verwirft Ihre Änderung; danach liest „Ablaufplan laden“ die Songs des Ablaufplans neu.</source>
        <translation>The song file "%1" was changed by another program after it was read. Nothing was saved; your change is still pending.
Press Escape to discard your change, then Load Schedule to read the schedule's songs again.</translation>
    </message>
    <message id="IDS_ValueHoldsLineBreak">
        <source>Der Wert für „%1“ enthält einen Zeilenumbruch; ein Wert im Kopf einer Songdatei ist eine Zeile. Es wurde nichts geändert.</source>
        <translation>The value for &quot;%1&quot; holds a line break; a value in a song file's header is one line. Nothing was changed.</translation>
    </message>
    <message id="IDS_RenameInFileManagerFirst">
        <source>Der Name der Datei &quot;%1&quot; ist kein UTF-8-Text. Bitte benennen Sie die Datei zuerst im Dateimanager um und lesen Sie die Songs dann mit F5 neu ein.</source>
        <translation>The name of the file &quot;%1&quot; is not UTF-8 text. Please rename the file in the file manager first, then read the songs again with F5.</translation>
    </message>
    <message id="IDS_SongSelectInfo">
        <source>Diese Funktion sucht das Lied bei SongSelect® und ergänzt die Liednummer. Tipp: Sie können mit Strg und Umschalt mehrere Lieder auswählen. Möchten Sie fortfahren?</source>
        <translation>This function looks up the CCLI song number at SongSelect®. You can select multiple songs using Ctrl and Shift. Do you want to continue?</translation>
    </message>
    <message id="IDS_NotFoundOrNotUnique">
        <source>Nicht gefunden oder nicht eindeutig.</source>
        <translation>Not found or not unique.</translation>
    </message>
    <message id="IDS_DoNotShowAgain">
        <source>Nicht mehr anzeigen</source>
        <translation>Do not show again</translation>
    </message>
    <message id="IDS_MsgDlgConfirm">
        <source>Bestätigung</source>
        <translation>Confirm</translation>
    </message>
    <message id="IDS_NotASongFile">
        <source>Die Datei &quot;%1&quot; ist keine Song-Datei (keine gewöhnliche Datei, sondern etwa eine Pipe oder ein Gerät); sie bleibt unberührt.</source>
        <translation>The file &quot;%1&quot; is not a song file (no plain file, but a pipe or a device, say); it was left alone.</translation>
    </message>
    <message id="IDS_SongFileTooLarge">
        <source>Die Datei &quot;%1&quot; ist größer als jede Song-Datei (über %2 MiB); sie wird hier nicht geöffnet und bleibt unverändert.</source>
        <translation>The file &quot;%1&quot; is larger than any song file (over %2 MiB); it is not opened here and stays unchanged.</translation>
    </message>
    <message id="IDS_FileReadOnly">
        <source>Die Datei &quot;%1&quot; ist schreibgeschützt; sie wurde nicht geändert.</source>
        <translation>The file &quot;%1&quot; is read-only; it was not changed.</translation>
    </message>
    <message id="IDS_FileNotPlainNotReplaced">
        <source>Die Datei &quot;%1&quot; ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät); sie wurde nicht geändert.</source>
        <translation>The file &quot;%1&quot; is no plain file (but a pipe or a device, say); it was not changed.</translation>
    </message>
    <message id="IDS_SongFileNotDecodable">
        <source>Sie beginnt mit der UTF-8-Kennung (Byte-Order-Mark), ihre Bytes sind aber kein UTF-8; sie wird weder gelesen noch geändert.</source>
        <translation>It begins with the UTF-8 byte-order mark, but its bytes are not UTF-8; it is neither read nor changed.</translation>
    </message>
    <message id="IDS_WebPageNotOpened">
        <source>Es konnte kein Webbrowser gestartet werden. Bitte öffnen Sie diese Adresse selbst:

%1</source>
        <translation>No web browser could be started. Please open this address yourself:

%1</translation>
    </message>
    <message id="IDS_FolderNotOpened">
        <source>Es konnte kein Dateimanager gestartet werden. Bitte öffnen Sie diesen Ordner selbst:

%1</source>
        <translation>No file manager could be started. Please open this folder yourself:

%1</translation>
    </message>
    <message id="IDS_SongFileChangedLookup">
        <source>Die Songdatei &quot;%1&quot; wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Ihre CCLI-Liednummer wurde nicht eingetragen: Lesen Sie die Songs mit F5 neu ein und suchen Sie sie dann noch einmal.</source>
        <translation>The song file &quot;%1&quot; was changed by another program after it was read. Its CCLI number was not written: read the songs again with F5, then look it up once more.</translation>
    </message>
    <message id="IDS_SongFileChangedLookupSchedule">
        <source>Die Songdatei &quot;%1&quot; wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Ihre CCLI-Liednummer wurde nicht eingetragen: Laden Sie den Ablaufplan neu und suchen Sie sie dann noch einmal.</source>
        <translation>The song file &quot;%1&quot; was changed by another program after it was read. Its CCLI number was not written: load the schedule again, then look it up once more.</translation>
    </message>
    <message id="IDS_ToolbarStandard">
        <source>Standard</source>
        <translation>Default</translation>
    </message>
    <message id="IDS_btnPrint">
        <source>Drucken</source>
        <translation>Print</translation>
    </message>
    <message id="IDS_btnExportToExcel">
        <source>Nach Excel exportieren</source>
        <translation>Export to Excel</translation>
    </message>
    <message id="IDS_btnVisibleColumns">
        <source>Spalten</source>
        <translation>Columns</translation>
    </message>
    <message id="IDS_btnShowFolders">
        <source>Ordner zeigen</source>
        <translation>Show Folders</translation>
    </message>
    <message id="IDS_btnShowText">
        <source>Text zeigen</source>
        <translation>Show Text</translation>
    </message>
    <message id="IDS_btnEdit">
        <source>Edit Modus</source>
        <translation>Edit Mode</translation>
    </message>
    <message id="IDS_BtnAddToAblaufPlan">
        <source>Zum Ablaufplan hinzufügen</source>
        <translation>Add To Schedule</translation>
    </message>
    <message id="IDS_BtnAddToAblaufPlan_Hint">
        <source>Zum Ablaufplan hinzufügen</source>
        <translation>Add to Collection</translation>
    </message>
    <message id="IDS_btnLoadSchedule">
        <source>Ablaufplan laden</source>
        <translation>Load Schedule</translation>
    </message>
    <message id="IDS_btnSongSelect">
        <source>SongSelect</source>
        <translation>SongSelect</translation>
    </message>
    <message id="IDS_btnSongSelectLogin">
        <source>Login...</source>
        <translation>Login...</translation>
    </message>
    <message id="IDS_btnSongSelectLogin_Hint">
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message id="IDS_btnSongSelectLogout">
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message id="IDS_btnCCLIDisclaimer">
        <source>Nutzungsbedingungen</source>
        <translation>EULA</translation>
    </message>
    <message id="IDS_btnPrintVisibleColumns">
        <source>Ausgewählte Spalten drucken</source>
        <translation>Print selected columns only</translation>
    </message>
    <message id="IDS_btnOpenPath">
        <source>Pfad öffnen</source>
        <translation>Open Path</translation>
    </message>
    <message id="IDS_SongtextDockPanel">
        <source>Vorschau</source>
        <translation>Preview</translation>
    </message>
    <message id="IDS_FolderDockPanel">
        <source>Ordnerstruktur</source>
        <translation>Folders</translation>
    </message>
    <message id="IDS_LangCount1">
        <source>1 Sprache</source>
        <translation>1 Language</translation>
    </message>
    <message id="IDS_LangCount2">
        <source>2 Sprachen</source>
        <translation>2 Languages</translation>
    </message>
    <message id="IDS_LangCount3">
        <source>3 Sprachen</source>
        <translation>3 Languages</translation>
    </message>
    <message id="IDS_LangCount4">
        <source>4 Sprachen</source>
        <translation>4 Languages</translation>
    </message>
    <message id="IDS_GroupByBox">
        <source>Hier eine Überschrift hinziehen, um nach dieser zu gruppieren</source>
        <translation>Drag a column header here to group by that column</translation>
    </message>
    <message id="IDS_FilterAll">
        <source>(Alle)</source>
        <translation>(All)</translation>
    </message>
    <message id="IDS_FilterCustom">
        <source>(Benutzerdefiniert...)</source>
        <translation>(Custom...)</translation>
    </message>
    <message id="IDS_FilterDialogCaption">
        <source>Benutzerdefinierter Filter</source>
        <translation>Custom Filter</translation>
    </message>
    <message id="IDS_FilterDialogPrompt">
        <source>Zeilen anzeigen, in denen %1</source>
        <translation>Show rows where %1</translation>
    </message>
    <message id="IDS_FilterOpEqual">
        <source>gleich</source>
        <translation>equals</translation>
    </message>
    <message id="IDS_FilterOpNotEqual">
        <source>ungleich</source>
        <translation>does not equal</translation>
    </message>
    <message id="IDS_FilterOpLess">
        <source>kleiner als</source>
        <translation>is less than</translation>
    </message>
    <message id="IDS_FilterOpLessEqual">
        <source>kleiner oder gleich</source>
        <translation>is less than or equal to</translation>
    </message>
    <message id="IDS_FilterOpGreater">
        <source>größer als</source>
        <translation>is greater than</translation>
    </message>
    <message id="IDS_FilterOpGreaterEqual">
        <source>größer oder gleich</source>
        <translation>is greater than or equal to</translation>
    </message>
    <message id="IDS_FilterOpContains">
        <source>enthält</source>
        <translation>contains</translation>
    </message>
    <message id="IDS_FilterOpNotContains">
        <source>enthält nicht</source>
        <translation>does not contain</translation>
    </message>
    <message id="IDS_FilterOpBeginsWith">
        <source>beginnt mit</source>
        <translation>begins with</translation>
    </message>
    <message id="IDS_FilterOpEndsWith">
        <source>endet mit</source>
        <translation>ends with</translation>
    </message>
    <message id="IDS_FilterOpBlank">
        <source>ist leer</source>
        <translation>is blank</translation>
    </message>
    <message id="IDS_FilterOpNonBlank">
        <source>ist nicht leer</source>
        <translation>is not blank</translation>
    </message>
    <message id="IDS_FilterClear">
        <source>Filter entfernen</source>
        <translation>Clear Filter</translation>
    </message>
    <message id="IDS_GroupRemove">
        <source>Gruppierung aufheben</source>
        <translation>Remove Grouping</translation>
    </message>
    <message id="IDS_Col_Title">
        <source>Titel</source>
        <translation>Title</translation>
    </message>
    <message id="IDS_Col_TitleLang2">
        <source>Titel #2</source>
        <translation>Title #1</translation>
    </message>
    <message id="IDS_Col_TitleLang3">
        <source>Titel #3</source>
        <translation>Title #2</translation>
    </message>
    <message id="IDS_Col_TitleLang4">
        <source>Titel #4</source>
        <translation>Title #3</translation>
    </message>
    <message id="IDS_Col_OTitle">
        <source>Originaltitel</source>
        <translation>Original Title</translation>
    </message>
    <message id="IDS_Col_Key">
        <source>Tonart</source>
        <translation>Key</translation>
    </message>
    <message id="IDS_Col_HasChords">
        <source>Akkorde</source>
        <translation>Chords</translation>
    </message>
    <message id="IDS_Col_Author">
        <source>Text (Author)</source>
        <translation>Text</translation>
    </message>
    <message id="IDS_Col_Musik">
        <source>Musik</source>
        <translation>Music</translation>
    </message>
    <message id="IDS_Col_Translation">
        <source>Übersetzung</source>
        <translation>Translation</translation>
    </message>
    <message id="IDS_Col_Copyright">
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
    <message id="IDS_Col_NatCopyright">
        <source>Nat. Copyright</source>
        <translation>Nat. Copyright</translation>
    </message>
    <message id="IDS_Col_Rights">
        <source>Rechte</source>
        <translation>Rights</translation>
    </message>
    <message id="IDS_Col_Songbook">
        <source>Songbuch</source>
        <translation>Songbook</translation>
    </message>
    <message id="IDS_Col_CCLI">
        <source>CCLI</source>
        <translation>CCLI</translation>
    </message>
    <message id="IDS_Col_Bible">
        <source>Bibel</source>
        <translation>Scripture</translation>
    </message>
    <message id="IDS_Col_QuickFind">
        <source>QuickFind</source>
        <translation>QuickFind</translation>
    </message>
    <message id="IDS_Col_ChurchSongID">
        <source>Interne Liednr.</source>
        <translation>Church Song Number</translation>
    </message>
    <message id="IDS_Col_Folder">
        <source>Ordner</source>
        <translation>Folder</translation>
    </message>
    <message id="IDS_Col_FileName">
        <source>Dateiname</source>
        <translation>Filename</translation>
    </message>
    <message id="IDS_Col_Comment">
        <source>Comment</source>
        <translation>Comment</translation>
    </message>
    <message id="IDS_Col_SongQAText">
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message id="IDS_Col_SongQACopyright">
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
    <message id="IDS_Col_SongQALayout">
        <source>Layout</source>
        <translation>Layout</translation>
    </message>
    <message id="IDS_Col_SongQASongID">
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message id="IDS_Col_SongQAPublisher">
        <source>Publisher</source>
        <translation>Publisher</translation>
    </message>
    <message id="IDS_Col_AblaufplanIndex">
        <source>AblaufplanIndex</source>
        <translation>Schedule Index</translation>
    </message>
    <message id="IDS_Yes">
        <source>Ja</source>
        <translation>Yes</translation>
    </message>
    <message id="IDS_No">
        <source>Nein</source>
        <translation>No</translation>
    </message>
    <message id="IDS_QANotChecked">
        <source>Nicht geprüft</source>
        <translation>Not checked</translation>
    </message>
    <message id="IDS_QAChecked">
        <source>Geprüft</source>
        <translation>Checked</translation>
    </message>
    <message id="IDS_QAPartlyChecked">
        <source>Teilweise geprüft</source>
        <translation>Partly checked</translation>
    </message>
    <message id="IDS_SongPartChorus">
        <source>Chorus</source>
        <translation>Chorus</translation>
    </message>
    <message id="IDS_SongPartVerse">
        <source>Verse</source>
        <translation>Verse</translation>
    </message>
    <message id="IDS_SongPartIntro">
        <source>Intro</source>
        <translation>Intro</translation>
    </message>
    <message id="IDS_SongPartCoda">
        <source>Coda</source>
        <translation>Coda</translation>
    </message>
    <message id="IDS_SongPartEnding">
        <source>Ending</source>
        <translation>Ending</translation>
    </message>
    <message id="IDS_SongPartBridge">
        <source>Bridge</source>
        <translation>Bridge</translation>
    </message>
    <message id="IDS_SongPartInterlude">
        <source>Interlude</source>
        <translation>Interlude</translation>
    </message>
    <message id="rsErrorInvalidGrant">
        <source>Access to CCLI® denied (invalid_grant). Please login again.</source>
        <translation>Access to CCLI® denied (invalid_grant). Please login again.</translation>
    </message>
    <message id="rsSongSelectLogInAgainRefreshTokenNotSet">
        <source>Please log in so you can access CCLI® services.</source>
        <translation>Please log in so you can access CCLI® services.</translation>
    </message>
    <message id="IDS_SongSelectNotConfigured">
        <source>SongSelect is not set up on this computer: the client ID, the client secret and the subscription key are missing. Enter them in the section [SongSelect] of the file "%1" (ClientID, ClientSecret, SubscriptionKey) or in the environment variables TUNELOG_SONGSELECT_CLIENT_ID, TUNELOG_SONGSELECT_CLIENT_SECRET and TUNELOG_SONGSELECT_SUBSCRIPTION_KEY. Nothing was sent to CCLI.</source>
        <translation>SongSelect is not set up on this computer: the client ID, the client secret and the subscription key are missing. Enter them in the section [SongSelect] of the file "%1" (ClientID, ClientSecret, SubscriptionKey) or in the environment variables TUNELOG_SONGSELECT_CLIENT_ID, TUNELOG_SONGSELECT_CLIENT_SECRET and TUNELOG_SONGSELECT_SUBSCRIPTION_KEY. Nothing was sent to CCLI.</translation>
    </message>
    <message id="IDS_SongSelectNoUsableToken">
        <source>The CCLI® login gave no usable token.</source>
        <translation>The CCLI® login gave no usable token.</translation>
    </message>
    <message id="IDS_SongSelectLoggingIn">
        <source>Logging in to CCLI®…</source>
        <translation>Logging in to CCLI®…</translation>
    </message>
    <message id="IDS_SongSelectServiceFailedSongs" numerus="yes">
        <source>%n songs could not be looked up because the SongSelect service failed; they count as not found:
%1
The first error was:
%2</source>
        <translation>
            <numerusform>%n song could not be looked up because the SongSelect service failed; it counts as not found:
%1
The first error was:
%2</numerusform>
            <numerusform>%n songs could not be looked up because the SongSelect service failed; they count as not found:
%1
The first error was:
%2</numerusform>
        </translation>
    </message>
    <message id="IDS_SongSelectServiceFailedMore" numerus="yes">
        <source>and %n more</source>
        <translation>
            <numerusform>and %n more</numerusform>
            <numerusform>and %n more</numerusform>
        </translation>
    </message>
    <message id="IDS_LoginWebBrowser_Caption">
        <source>CCLI Login</source>
        <translation>CCLI Login</translation>
    </message>
    <message id="IDS_LoginWebBrowser_NoBrowser">
        <source>No web browser could be started. Please open this address in a web browser yourself and log in to the CCLI there:</source>
        <translation>No web browser could be started. Please open this address in a web browser yourself and log in to the CCLI there:</translation>
    </message>
    <message id="IDS_LoginWebBrowser_Label1">
        <source>Lyrivox has just opened a website in your browser. Please log in to the CCLI there.</source>
        <translation>Lyrivox has just opened a website in your browser. Please log in to the CCLI there.</translation>
    </message>
    <message id="IDS_LoginWebBrowser_Label2">
        <source>Please enter the code that was displayed after logging in:</source>
        <translation>Please enter the code that was displayed after logging in:</translation>
    </message>
    <message id="IDS_LoginWebBrowser_btnPaste">
        <source>Paste from Clipboard</source>
        <translation>Paste from Clipboard</translation>
    </message>
    <message id="IDS_LoginWebBrowser_btnOK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="IDS_LoginWebBrowser_btnCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="IDS_BrowserEngineMissing">
        <source>&lt;wordwrap&gt;The built-in web browser could not be loaded (or has stopped), so the CCLI login page cannot be shown here. Workaround: Press and hold down the Shift key while choosing "%1" in the menu of the "%2" button to log in with your own web browser.</source>
        <translation>&lt;wordwrap&gt;The built-in web browser could not be loaded (or has stopped), so the CCLI login page cannot be shown here. Workaround: Press and hold down the Shift key while choosing "%1" in the menu of the "%2" button to log in with your own web browser.</translation>
    </message>
    <!-- Printing and the print dialogs -->
    <message id="IDS_PrintDesign">
        <source>Entwurf…</source>
        <translation>Design…</translation>
    </message>
    <message id="IDS_PrintStyleSheets">
        <source>Formatvorlagen…</source>
        <translation>Style sheets…</translation>
    </message>
    <message id="IDS_PrintDesignCaption">
        <source>Berichtsentwurf</source>
        <translation>Report Design</translation>
    </message>
    <message id="IDS_PrintReportTitle">
        <source>Berichtstitel</source>
        <translation>Report title</translation>
    </message>
    <message id="IDS_PrintTitleText">
        <source>Text:</source>
        <translation>Text:</translation>
    </message>
    <message id="IDS_PrintTitleMode">
        <source>Drucken:</source>
        <translation>Print:</translation>
    </message>
    <message id="IDS_PrintTitleModeNone">
        <source>Nicht drucken</source>
        <translation>None</translation>
    </message>
    <message id="IDS_PrintTitleModeEveryPage">
        <source>Auf jeder Seite oben</source>
        <translation>On every top page</translation>
    </message>
    <message id="IDS_PrintTitleModeFirstPage">
        <source>Nur auf der ersten Seite</source>
        <translation>On first page</translation>
    </message>
    <message id="IDS_PrintTitleFont">
        <source>Schriftart…</source>
        <translation>Font…</translation>
    </message>
    <message id="IDS_PrintPage">
        <source>Seite</source>
        <translation>Page</translation>
    </message>
    <message id="IDS_PrintOrientation">
        <source>Ausrichtung:</source>
        <translation>Orientation:</translation>
    </message>
    <message id="IDS_PrintPortrait">
        <source>Hochformat</source>
        <translation>Portrait</translation>
    </message>
    <message id="IDS_PrintLandscape">
        <source>Querformat</source>
        <translation>Landscape</translation>
    </message>
    <message id="IDS_PrintMarginLeft">
        <source>Rand links:</source>
        <translation>Left margin:</translation>
    </message>
    <message id="IDS_PrintMarginTop">
        <source>Rand oben:</source>
        <translation>Top margin:</translation>
    </message>
    <message id="IDS_PrintMarginRight">
        <source>Rand rechts:</source>
        <translation>Right margin:</translation>
    </message>
    <message id="IDS_PrintMarginBottom">
        <source>Rand unten:</source>
        <translation>Bottom margin:</translation>
    </message>
    <message id="IDS_PrintMarginHeader">
        <source>Kopfzeile:</source>
        <translation>Header:</translation>
    </message>
    <message id="IDS_PrintMarginFooter">
        <source>Fußzeile:</source>
        <translation>Footer:</translation>
    </message>
    <message id="IDS_PrintAutoWidth">
        <source>Spaltenbreiten an die Seitenbreite anpassen</source>
        <translation>Fit columns to the page width</translation>
    </message>
    <message id="IDS_PrintPageHeader">
        <source>Kopfzeile</source>
        <translation>Page header</translation>
    </message>
    <message id="IDS_PrintPageFooter">
        <source>Fußzeile</source>
        <translation>Page footer</translation>
    </message>
    <message id="IDS_PrintLeft">
        <source>Links:</source>
        <translation>Left:</translation>
    </message>
    <message id="IDS_PrintCenter">
        <source>Mitte:</source>
        <translation>Center:</translation>
    </message>
    <message id="IDS_PrintRight">
        <source>Rechts:</source>
        <translation>Right:</translation>
    </message>
    <message id="IDS_PrintFieldsHint">
        <source>Felder: [Date Printed], [Time Printed], [Page #], [Pages #], [Page # of Pages #]</source>
        <translation>Fields: [Date Printed], [Time Printed], [Page #], [Pages #], [Page # of Pages #]</translation>
    </message>
    <message id="IDS_PrintStyleSheetsCaption">
        <source>Formatvorlagen</source>
        <translation>Style Sheets</translation>
    </message>
    <message id="IDS_PrintStyleAdd">
        <source>Hinzufügen…</source>
        <translation>Add…</translation>
    </message>
    <message id="IDS_PrintStyleRename">
        <source>Umbenennen…</source>
        <translation>Rename…</translation>
    </message>
    <message id="IDS_PrintStyleDelete">
        <source>Löschen</source>
        <translation>Delete</translation>
    </message>
    <message id="IDS_PrintStyleName">
        <source>Name der Formatvorlage:</source>
        <translation>Style sheet name:</translation>
    </message>
    <message id="IDS_PrintUnnamedStyleSheet">
        <source>Formatvorlage %1</source>
        <translation>Style sheet %1</translation>
    </message>
    <message id="IDS_PrintStyleDeleteQuestion">
        <source>Soll die Formatvorlage "%1" gelöscht werden?</source>
        <translation>Delete the style sheet "%1"?</translation>
    </message>
    <message id="IDS_PrintStyleParts">
        <source>Formate</source>
        <translation>Styles</translation>
    </message>
    <message id="IDS_PrintStyleTitle">
        <source>Titel</source>
        <translation>Title</translation>
    </message>
    <message id="IDS_PrintStyleHeader">
        <source>Spaltenköpfe</source>
        <translation>Column headers</translation>
    </message>
    <message id="IDS_PrintStyleContent">
        <source>Zeilen</source>
        <translation>Rows</translation>
    </message>
    <message id="IDS_PrintStyleContentEven">
        <source>Wechselnde Zeilen</source>
        <translation>Alternate rows</translation>
    </message>
    <message id="IDS_PrintStyleGroup">
        <source>Gruppen</source>
        <translation>Groups</translation>
    </message>
    <message id="IDS_PrintStyleFont">
        <source>Schriftart…</source>
        <translation>Font…</translation>
    </message>
    <message id="IDS_PrintStyleTextColor">
        <source>Textfarbe…</source>
        <translation>Text colour…</translation>
    </message>
    <message id="IDS_PrintStyleBackground">
        <source>Hintergrund…</source>
        <translation>Background…</translation>
    </message>
    <message id="IDS_PrintPageOfPages">
        <source>Seite %1 von %2</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message id="IDS_PrintDesignUnreadable">
        <source>Der Druckentwurf konnte nicht gelesen werden. Es wird der mitgelieferte Entwurf verwendet; die beschädigte Datei wird mit der Endung ".bad" aufbewahrt.

%1</source>
        <translation>The print design could not be read. The shipped design is used; the damaged file is kept with the extension ".bad".

%1</translation>
    </message>
    <message id="IDS_PrintStylesUnreadable">
        <source>Die Formatvorlagen für den Druck konnten nicht gelesen werden. Es wird die Vorlage "Standard" verwendet; die beschädigte Datei wird mit der Endung ".bad" aufbewahrt.

%1</source>
        <translation>The print style sheets could not be read. The style sheet "Default" is used; the damaged file is kept with the extension ".bad".

%1</translation>
    </message>
    <message id="IDS_PrintDesignNotSaved">
        <source>Der Druckentwurf konnte nicht gespeichert werden.

%1</source>
        <translation>The print design could not be saved.

%1</translation>
    </message>
    <message id="IDS_PrintFileNotWritten">
        <source>Die Druckdatei konnte nicht geschrieben werden; eine frühere Datei dieses Namens ist unverändert.

%1</source>
        <translation>The print file could not be written; an earlier file of that name is unchanged.

%1</translation>
    </message>
    <message id="IDS_PrintDesignInvalid">
        <source>Mit diesen Rändern bleibt auf dem Papier kein Platz für den Bericht.</source>
        <translation>These margins leave no room for the report on the paper.</translation>
    </message>
    <message id="IDS_PreviewShortened">
        <source>%1 (gekürzt: der Text ist zu lang, um ihn hier ganz zu zeigen; er kann hier nicht bearbeitet werden)</source>
        <translation>%1 (shortened: the text is too long to be shown here in full; it cannot be edited here)</translation>
    </message>
    <message id="IDS_EditNotSavedOnExit">
        <source>Das Programm wird beendet; diese Änderung bleibt ungespeichert.</source>
        <translation>The program is ending; this change stays unsaved.</translation>
    </message>
    <message id="IDS_PreviewNotSaved">
        <source>%1 (nicht gespeichert: die Songdatei hat diesen Text abgelehnt; er bleibt hier, bis er gespeichert ist, Escape verwirft ihn)</source>
        <translation>%1 (not saved: the song file refused this text; it stays here until it is saved, Escape drops it)</translation>
    </message>
    <message id="IDS_PreviewEditNotSaved">
        <source>%1 (nicht gespeichert: die Songdatei hat die Änderung abgelehnt; sie bleibt offen, bis sie gespeichert ist, Escape verwirft sie)</source>
        <translation>%1 (not saved: the song file refused the change; it stays pending until it is saved, Escape drops it)</translation>
    </message>
    <message id="IDS_EditCannotBeSavedOnClose">
        <source>Diese Änderung kann nicht gespeichert werden. Änderung verwerfen und das Fenster schließen, oder das Fenster mit der Änderung offen lassen (Abbrechen)?</source>
        <translation>This change cannot be saved. Drop the change and close the window, or keep the window open with the change (Cancel)?</translation>
    </message>
    <message id="IDS_DropChangeAndClose">
        <source>Änderung verwerfen und schließen</source>
        <translation>Drop Change and Close</translation>
    </message>
    <message id="IDS_FileCannotOpen">
        <source>Die Datei &quot;%1&quot; kann nicht geöffnet werden. %2</source>
        <translation>Cannot open file &quot;%1&quot;. %2</translation>
    </message>
    <message id="IDS_FileCannotRead">
        <source>Die Datei &quot;%1&quot; kann nicht gelesen werden. %2</source>
        <translation>Cannot read file &quot;%1&quot;. %2</translation>
    </message>
    <message id="IDS_FileCannotWrite">
        <source>Die Datei &quot;%1&quot; kann nicht geschrieben werden. %2</source>
        <translation>Cannot write file &quot;%1&quot;. %2</translation>
    </message>
    <message id="IDS_FileNotWritten">
        <source>Die Datei &quot;%1&quot; kann nicht geschrieben werden</source>
        <translation>Cannot write file &quot;%1&quot;</translation>
    </message>
    <message id="IDS_FolderCannotCreate">
        <source>Der Ordner &quot;%1&quot; kann nicht angelegt werden.</source>
        <translation>Cannot create folder &quot;%1&quot;.</translation>
    </message>
    <message id="IDS_FolderNotCreated">
        <source>Der Ordner &quot;%1&quot; kann nicht angelegt werden</source>
        <translation>Cannot create the folder &quot;%1&quot;</translation>
    </message>
    <message id="IDS_StreamWriteError">
        <source>Fehler beim Schreiben: %1</source>
        <translation>Stream write error: %1</translation>
    </message>
    <message id="IDS_StreamReadError">
        <source>Fehler beim Lesen</source>
        <translation>Stream read error</translation>
    </message>
    <message id="IDS_SngFileVersion">
        <source>Sie benötigen eine neuere Version von Lyrivox, um die Datei &quot;%1&quot; zu öffnen.</source>
        <translation>You need a newer Version of Lyrivox to open the file &quot;%1&quot;.</translation>
    </message>
    <message id="IDS_SngFileFormat">
        <source>Ungültige SNG-Datei &quot;%1&quot;.</source>
        <translation>Invalid SNG File &quot;%1&quot;.</translation>
    </message>
    <message id="IDS_ScheduleTooLarge">
        <source>Die Ablaufplan-Datei &quot;%1&quot; ist beschädigt: mit %2 Bytes ist sie größer als jeder Ablaufplan.</source>
        <translation>The schedule file &quot;%1&quot; is damaged: at %2 bytes it is larger than any schedule.</translation>
    </message>
    <message id="IDS_DataFileNotPlain">
        <source>Die Datei &quot;%1&quot; ist beschädigt: sie ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät); sie wurde nicht gelesen.</source>
        <translation>The file &quot;%1&quot; is damaged: it is no plain file (but a pipe or a device, say); it was not read.</translation>
    </message>
    <message id="IDS_DataFileTooLarge">
        <source>Die Datei &quot;%1&quot; ist beschädigt: sie ist größer als jede Datei ihrer Art (über %2 MiB); sie wurde nicht gelesen.</source>
        <translation>The file &quot;%1&quot; is damaged: it is larger than any file of its kind (over %2 MiB); it was not read.</translation>
    </message>
    <message id="IDS_NoPlainFile">
        <source>sie ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät)</source>
        <translation>it is no plain file (but a pipe or a device, say)</translation>
    </message>
    <message id="IDS_FileCannotFlush">
        <source>Die Datei &quot;%1&quot; kann nicht auf den Datenträger geschrieben werden: %2</source>
        <translation>Cannot flush &quot;%1&quot;: %2</translation>
    </message>
    <message id="IDS_FileCannotReplace">
        <source>Die Datei &quot;%1&quot; kann nicht ersetzt werden: %2</source>
        <translation>Cannot replace &quot;%1&quot;: %2</translation>
    </message>
    <message id="IDS_FileNotReplaced">
        <source>Die Datei &quot;%1&quot; kann nicht ersetzt werden</source>
        <translation>Cannot replace &quot;%1&quot;</translation>
    </message>
    <message id="IDS_FileCannotCreate">
        <source>Die Datei &quot;%1&quot; kann nicht angelegt werden: %2</source>
        <translation>Cannot create &quot;%1&quot;: %2</translation>
    </message>
    <message id="IDS_FileCannotWriteTo">
        <source>In die Datei &quot;%1&quot; kann nicht geschrieben werden: %2</source>
        <translation>Cannot write &quot;%1&quot;: %2</translation>
    </message>
    <message id="IDS_FileOldContentsKept">
        <source>In die Datei &quot;%1&quot; kann nicht geschrieben werden: %2. Was sie enthielt, liegt in &quot;%3&quot;.</source>
        <translation>Cannot write &quot;%1&quot;: %2. What it held is kept in &quot;%3&quot;.</translation>
    </message>
    <message id="IDS_BackupCannotCreate">
        <source>Die Sicherungskopie &quot;%1&quot; kann nicht angelegt werden</source>
        <translation>Cannot create the backup &quot;%1&quot;</translation>
    </message>
    <message id="IDS_DamagedFileKept">
        <source>Die beschädigte Datei wurde als &quot;%1&quot; aufbewahrt.</source>
        <translation>The damaged file is kept as &quot;%1&quot;.</translation>
    </message>
    <message id="IDS_DamagedFileNotKept">
        <source>Die beschädigte Datei konnte nicht als &quot;%1&quot; aufbewahrt werden: %2</source>
        <translation>The damaged file could not be kept as &quot;%1&quot;: %2</translation>
    </message>
    <message id="IDS_FileCannotRename">
        <source>&quot;%1&quot; kann nicht in &quot;%2&quot; umbenannt werden</source>
        <translation>Cannot rename &quot;%1&quot; to &quot;%2&quot;</translation>
    </message>
    <message id="IDS_InvalidStreamFormat">
        <source>Ungültiges Dateiformat</source>
        <translation>Invalid stream format</translation>
    </message>
    <message id="IDS_InvalidPropertyValue">
        <source>Ungültiger Eigenschaftswert</source>
        <translation>Invalid property value</translation>
    </message>
    <message id="IDS_StyleSheetFileInvalid">
        <source>Ungültige Datei mit Formatvorlagen (Zeile %1)
%2</source>
        <translation>Invalid style sheet file (line %1)
%2</translation>
    </message>
    <message id="IDS_StyleSheetFileUnknownSection">
        <source>Ungültige Datei mit Formatvorlagen: unbekannter Abschnitt [%1]
%2</source>
        <translation>Invalid style sheet file: unknown section [%1]
%2</translation>
    </message>
    <message id="IDS_JsonFileNoObject">
        <source>&quot;%1&quot; enthält kein JSON-Objekt</source>
        <translation>&quot;%1&quot; does not hold a JSON object</translation>
    </message>
    <message id="IDS_SongSelectAnswerNotStored">
        <source>Die Antwort des SongSelect-Dienstes konnte nicht gespeichert werden: %1</source>
        <translation>The answer of the SongSelect service could not be stored: %1</translation>
    </message>
    <message id="IDS_ExcelCannotCreateWorkbook">
        <source>Die Arbeitsmappe kann nicht angelegt werden</source>
        <translation>Cannot create the workbook</translation>
    </message>
    <message id="IDS_ExcelCannotCreateWorksheet">
        <source>Das Arbeitsblatt kann nicht angelegt werden</source>
        <translation>Cannot create the worksheet</translation>
    </message>
    <message id="IDS_ExcelTooManyRows">
        <source>Zu viele Zeilen für ein Arbeitsblatt</source>
        <translation>Too many rows for a worksheet</translation>
    </message>
    <message id="IDS_ParserCharExpected">
        <source>&apos;%1&apos; erwartet</source>
        <translation>&apos;%1&apos; expected</translation>
    </message>
    <message id="IDS_ParserIdentifierExpected">
        <source>Bezeichner erwartet</source>
        <translation>Identifier expected</translation>
    </message>
    <message id="IDS_ParserInvalidBinary">
        <source>Ungültiger Binärwert</source>
        <translation>Invalid binary value</translation>
    </message>
    <message id="IDS_ParserInvalidInteger">
        <source>Ungültiger Ganzzahlwert</source>
        <translation>Invalid integer value</translation>
    </message>
    <message id="IDS_ParserNumberExpected">
        <source>Zahl erwartet</source>
        <translation>Number expected</translation>
    </message>
    <message id="IDS_ParserInvalidString">
        <source>Ungültige Zeichenkettenkonstante</source>
        <translation>Invalid string constant</translation>
    </message>
    <message id="IDS_ParserInvalidFloat">
        <source>Ungültiger Gleitkommawert</source>
        <translation>Invalid floating point value</translation>
    </message>
    <message id="IDS_ParserNestingTooDeep">
        <source>Zu tief verschachtelt</source>
        <translation>Nesting too deep</translation>
    </message>
    <message id="IDS_ParserObjectExpected">
        <source>&apos;object&apos; erwartet</source>
        <translation>&apos;object&apos; expected</translation>
    </message>
    <message id="IDS_ParserStringExpected">
        <source>Zeichenkette erwartet</source>
        <translation>String expected</translation>
    </message>
    <message id="IDS_ParserItemExpected">
        <source>&apos;item&apos; erwartet</source>
        <translation>&apos;item&apos; expected</translation>
    </message>
    <message id="IDS_ParserErrorOnLine">
        <source>%1 in Zeile %2</source>
        <translation>%1 on line %2</translation>
    </message>
    <message id="IDS_FontFileCannotOpen">
        <source>Die Schriftdatei &quot;%1&quot; kann nicht geöffnet werden.</source>
        <translation>The font file &quot;%1&quot; cannot be opened.</translation>
    </message>
    <message id="IDS_FontFileNoOutline">
        <source>Die Schriftdatei &quot;%1&quot; enthält keine Umrissschrift.</source>
        <translation>The font file &quot;%1&quot; holds no outline font.</translation>
    </message>
</context>
</TS>
