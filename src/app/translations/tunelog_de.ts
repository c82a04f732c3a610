<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="IDS_SongUsageNotSaved">
        <source>The song usage log could not be saved: %1</source>
        <translation>Das Protokoll der Songnutzung konnte nicht gespeichert werden: %1</translation>
    </message>
    <message id="IDS_FormCaption">
        <source>Songübersicht</source>
        <translation>Songübersicht</translation>
    </message>
    <message id="IDS_PleaseWait">
        <source>Bitte warten!</source>
        <translation>Bitte warten!</translation>
    </message>
    <message id="IDS_LoadingSongs">
        <source>Lade Songs</source>
        <translation>Lade Songs</translation>
    </message>
    <message id="IDS_LoadingSchedule">
        <source>Lade Ablaufplan</source>
        <translation>Lade Ablaufplan</translation>
    </message>
    <message id="IDS_SongCount">
        <source>%1 Songs</source>
        <translation>%1 Songs</translation>
    </message>
    <message id="IDS_SyncError">
        <source>Synchronisationsfehler - Der Song wurde nicht gespeichert</source>
        <translation>Synchronisationsfehler - Der Song wurde nicht gespeichert</translation>
    </message>
    <message id="IDS_ConfirmMoveToTrash">
        <source>Soll die Datei „%1“ in den Papierkorb verschoben werden?</source>
        <translation>Soll die Datei „%1“ in den Papierkorb verschoben werden?</translation>
    </message>
    <message id="IDS_NotMovedToTrash">
        <source>Die Datei „%1“ konnte nicht in den Papierkorb verschoben werden.</source>
        <translation>Die Datei „%1“ konnte nicht in den Papierkorb verschoben werden.</translation>
    </message>
    <message id="IDS_DropTargetExists">
        <source>Eine Datei dieses Namens ist dort schon vorhanden.</source>
        <translation>Eine Datei dieses Namens ist dort schon vorhanden.</translation>
    </message>
    <message id="IDS_DropRefused">
        <source>Nicht nach „%1“ verschoben oder kopiert:
%2</source>
        <translation>Nicht nach „%1“ verschoben oder kopiert:
%2</translation>
    </message>
    <message id="IDS_DropIsAFolder">
        <source>Dies ist ein Ordner; nur Dateien werden verschoben oder kopiert.</source>
        <translation>Dies ist ein Ordner; nur Dateien werden verschoben oder kopiert.</translation>
    </message>
    <message id="IDS_DropNotAPlainFile">
        <source>Dies ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät); sie bleibt unberührt.</source>
        <translation>Dies ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät); sie bleibt unberührt.</translation>
    </message>
    <message id="IDS_DropCopying">
        <source>Dateien werden nach „%1“ kopiert …</source>
        <translation>Dateien werden nach „%1“ kopiert …</translation>
    </message>
    <message id="IDS_DropMoving">
        <source>Dateien werden nach „%1“ verschoben …</source>
        <translation>Dateien werden nach „%1“ verschoben …</translation>
    </message>
    <message id="IDS_AddSongNotSent">
        <source>Nicht an Lyrivox gesendet, weil der Dateiname Zeichen enthält, die sich nicht übermitteln lassen (bitte im Dateimanager umbenennen):
%1</source>
        <translation>Nicht an Lyrivox gesendet, weil der Dateiname Zeichen enthält, die sich nicht übermitteln lassen (bitte im Dateimanager umbenennen):
%1</translation>
    </message>
    <message id="IDS_AddSongNotReceived">
        <source>Ein Song hat Lyrivox nicht erreicht, weil Lyrivox keine Nachrichten mehr annimmt (es reagiert nicht oder wurde beendet). Bitte fügen Sie ihn dem Ablaufplan erneut hinzu, sobald Lyrivox wieder reagiert.</source>
        <translation>Ein Song hat Lyrivox nicht erreicht, weil Lyrivox keine Nachrichten mehr annimmt (es reagiert nicht oder wurde beendet). Bitte fügen Sie ihn dem Ablaufplan erneut hinzu, sobald Lyrivox wieder reagiert.</translation>
    </message>
    <message id="IDS_AddSongsNotReceived">
        <source>%1 Songs haben Lyrivox nicht erreicht, weil Lyrivox keine Nachrichten mehr annimmt (es reagiert nicht oder wurde beendet). Bitte fügen Sie sie dem Ablaufplan erneut hinzu, sobald Lyrivox wieder reagiert.</source>
        <translation>%1 Songs haben Lyrivox nicht erreicht, weil Lyrivox keine Nachrichten mehr annimmt (es reagiert nicht oder wurde beendet). Bitte fügen Sie sie dem Ablaufplan erneut hinzu, sobald Lyrivox wieder reagiert.</translation>
    </message>
    <message id="IDS_Extension_invalid">
        <source>Dateiendung ungültig. Kann "%1" nicht nach "%2" umbenennen.</source>
        <translation>Dateiendung ungültig. Kann "%1" nicht nach "%2" umbenennen.</translation>
    </message>
    <message id="IDS_SongFileChanged">
        <source>Die Songdatei "%1" wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Es wurde nichts gespeichert; Ihre Änderung ist noch offen.
Escape verwirft Ihre Änderung, F5 liest die Songdateien neu.</source>
        <translation>Die Songdatei "%1" wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Es wurde nichts gespeichert; Ihre Änderung ist noch offen.
Escape verwirft Ihre Änderung, F5 liest die Songdateien neu.</translation>
    </message>
    <message id="IDS_SongFileChangedReread">
        <source>Die Songdatei "%1" wurde von einem anderen Programm geändert. Ihre Änderung daran wurde verworfen; die Songdateien werden neu gelesen.</source>
        <translation>Die Songdatei "%1" wurde von einem anderen Programm geändert. Ihre Änderung daran wurde verworfen; die Songdateien werden neu gelesen.</translation>
    </message>
    <message id="IDS_SongFileChangedSchedule">
        <source>Die Songdatei "%1" wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Es wurde nichts gespeichert; Ihre Änderung ist noch offen.
Escape verwirft Ihre Änderung; danach liest „Ablaufplan laden“ die Songs des Ablaufplans neu.</source>
        <translation>Die Songdatei "%1" wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Es wurde nichts gespeichert; Ihre Änderung ist noch offen.
Escape verwirft Ihre Änderung; danach liest „Ablaufplan laden“ die Songs des Ablaufplans neu.</translation>
    </message>
    <message id="IDS_ValueHoldsLineBreak">
        <source>Der Wert für „%1“ enthält einen Zeilenumbruch; ein Wert im Kopf einer Songdatei ist eine Zeile. Es wurde nichts geändert.</source>
        <translation>Der Wert für „%1“ enthält einen Zeilenumbruch; ein Wert im Kopf einer Songdatei ist eine Zeile. Es wurde nichts geändert.</translation>
    </message>
    <message id="IDS_RenameInFileManagerFirst">
        <source>Der Name der Datei &quot;%1&quot; ist kein UTF-8-Text. Bitte benennen Sie die Datei zuerst im Dateimanager um und lesen Sie die Songs dann mit F5 neu ein.</source>
        <translation>Der Name der Datei &quot;%1&quot; ist kein UTF-8-Text. Bitte benennen Sie die Datei zuerst im Dateimanager um und lesen Sie die Songs dann mit F5 neu ein.</translation>
    </message>
    <message id="IDS_SongSelectInfo">
        <source>Diese Funktion sucht das Lied bei SongSelect® und ergänzt die Liednummer. Tipp: Sie können mit Strg und Umschalt mehrere Lieder auswählen. Möchten Sie fortfahren?</source>
        <translation>Diese Funktion sucht das Lied bei SongSelect® und ergänzt die Liednummer. Tipp: Sie können mit Strg und Umschalt mehrere Lieder auswählen. Möchten Sie fortfahren?</translation>
    </message>
    <message id="IDS_NotFoundOrNotUnique">
        <source>Nicht gefunden oder nicht eindeutig.</source>
        <translation>Nicht gefunden oder nicht eindeutig.</translation>
    </message>
    <message id="IDS_DoNotShowAgain">
        <source>Nicht mehr anzeigen</source>
        <translation>Nicht mehr anzeigen</translation>
    </message>
    <message id="IDS_MsgDlgConfirm">
        <source>Bestätigung</source>
        <translation>Bestätigung</translation>
    </message>
    <message id="IDS_NotASongFile">
        <source>Die Datei &quot;%1&quot; ist keine Song-Datei (keine gewöhnliche Datei, sondern etwa eine Pipe oder ein Gerät); sie bleibt unberührt.</source>
        <translation>Die Datei &quot;%1&quot; ist keine Song-Datei (keine gewöhnliche Datei, sondern etwa eine Pipe oder ein Gerät); sie bleibt unberührt.</translation>
    </message>
    <message id="IDS_SongFileTooLarge">
        <source>Die Datei &quot;%1&quot; ist größer als jede Song-Datei (über %2 MiB); sie wird hier nicht geöffnet und bleibt unverändert.</source>
        <translation>Die Datei &quot;%1&quot; ist größer als jede Song-Datei (über %2 MiB); sie wird hier nicht geöffnet und bleibt unverändert.</translation>
    </message>
    <message id="IDS_FileReadOnly">
        <source>Die Datei &quot;%1&quot; ist schreibgeschützt; sie wurde nicht geändert.</source>
        <translation>Die Datei &quot;%1&quot; ist schreibgeschützt; sie wurde nicht geändert.</translation>
    </message>
    <message id="IDS_FileNotPlainNotReplaced">
        <source>Die Datei &quot;%1&quot; ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät); sie wurde nicht geändert.</source>
        <translation>Die Datei &quot;%1&quot; ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät); sie wurde nicht geändert.</translation>
    </message>
    <message id="IDS_SongFileNotDecodable">
        <source>Sie beginnt mit der UTF-8-Kennung (Byte-Order-Mark), ihre Bytes sind aber kein UTF-8; sie wird weder gelesen noch geändert.</source>
        <translation>Sie beginnt mit der UTF-8-Kennung (Byte-Order-Mark), ihre Bytes sind aber kein UTF-8; sie wird weder gelesen noch geändert.</translation>
    </message>
    <message id="IDS_WebPageNotOpened">
        <source>Es konnte kein Webbrowser gestartet werden. Bitte öffnen Sie diese Adresse selbst:

%1</source>
        <translation>Es konnte kein Webbrowser gestartet werden. Bitte öffnen Sie diese Adresse selbst:

%1</translation>
    </message>
    <message id="IDS_FolderNotOpened">
        <source>Es konnte kein Dateimanager gestartet werden. Bitte öffnen Sie diesen Ordner selbst:

%1</source>
        <translation>Es konnte kein Dateimanager gestartet werden. Bitte öffnen Sie diesen Ordner selbst:

%1</translation>
    </message>
    <message id="IDS_SongFileChangedLookup">
        <source>Die Songdatei &quot;%1&quot; wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Ihre CCLI-Liednummer wurde nicht eingetragen: Lesen Sie die Songs mit F5 neu ein und suchen Sie sie dann noch einmal.</source>
        <translation>Die Songdatei &quot;%1&quot; wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Ihre CCLI-Liednummer wurde nicht eingetragen: Lesen Sie die Songs mit F5 neu ein und suchen Sie sie dann noch einmal.</translation>
    </message>
    <message id="IDS_SongFileChangedLookupSchedule">
        <source>Die Songdatei &quot;%1&quot; wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Ihre CCLI-Liednummer wurde nicht eingetragen: Laden Sie den Ablaufplan neu und suchen Sie sie dann noch einmal.</source>
        <translation>Die Songdatei &quot;%1&quot; wurde von einem anderen Programm geändert, nachdem sie gelesen wurde. Ihre CCLI-Liednummer wurde nicht eingetragen: Laden Sie den Ablaufplan neu und suchen Sie sie dann noch einmal.</translation>
    </message>
    <message id="IDS_ToolbarStandard">
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message id="IDS_btnPrint">
        <source>Drucken</source>
        <translation>Drucken</translation>
    </message>
    <message id="IDS_btnExportToExcel">
        <source>Nach Excel exportieren</source>
        <translation>Nach Excel exportieren</translation>
    </message>
    <message id="IDS_btnVisibleColumns">
        <source>Spalten</source>
        <translation>Spalten</translation>
    </message>
    <message id="IDS_btnShowFolders">
        <source>Ordner zeigen</source>
        <translation>Ordner zeigen</translation>
    </message>
    <message id="IDS_btnShowText">
        <source>Text zeigen</source>
        <translation>Text zeigen</translation>
    </message>
    <message id="IDS_btnEdit">
        <source>Edit Modus</source>
        <translation>Edit Modus</translation>
    </message>
    <message id="IDS_BtnAddToAblaufPlan">
        <source>Zum Ablaufplan hinzufügen</source>
        <translation>Zum Ablaufplan hinzufügen</translation>
    </message>
    <message id="IDS_BtnAddToAblaufPlan_Hint">
        <source>Zum Ablaufplan hinzufügen</source>
        <translation>Zum Ablaufplan hinzufügen</translation>
    </message>
    <message id="IDS_btnLoadSchedule">
        <source>Ablaufplan laden</source>
        <translation>Ablaufplan laden</translation>
    </message>
    <message id="IDS_btnLoadSchedule_Hint">
        <source>Ablaufplan laden</source>
        <translation>Ablaufplan laden</translation>
    </message>
    <message id="IDS_btnSongSelect">
        <source>SongSelect</source>
        <translation>SongSelect</translation>
    </message>
    <message id="IDS_btnSongSelect_Hint">
        <source>SongSelect Liednummer nachschlagen (Mehrfachauswahl möglich)</source>
        <translation>SongSelect Liednummer nachschlagen (Mehrfachauswahl möglich)</translation>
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
        <translation>Nutzungsbedingungen</translation>
    </message>
    <message id="IDS_btnCCLIDisclaimer_Hint">
        <source>Nutzungsbedingungen</source>
        <translation>Nutzungsbedingungen</translation>
    </message>
    <message id="IDS_btnPrintVisibleColumns">
        <source>Ausgewählte Spalten drucken</source>
        <translation>Ausgewählte Spalten drucken</translation>
    </message>
    <message id="IDS_btnOpenPath">
        <source>Pfad öffnen</source>
        <translation>Pfad öffnen</translation>
    </message>
    <message id="IDS_btnOpenPath_Hint">
        <source>Pfad öffnen</source>
        <translation>Pfad öffnen</translation>
    </message>
    <message id="IDS_SongtextDockPanel">
        <source>Vorschau</source>
        <translation>Vorschau</translation>
    </message>
    <message id="IDS_FolderDockPanel">
        <source>Ordnerstruktur</source>
        <translation>Ordnerstruktur</translation>
    </message>
    <message id="IDS_LangCount1">
        <source>1 Sprache</source>
        <translation>1 Sprache</translation>
    </message>
    <message id="IDS_LangCount2">
        <source>2 Sprachen</source>
        <translation>2 Sprachen</translation>
    </message>
    <message id="IDS_LangCount3">
        <source>3 Sprachen</source>
        <translation>3 Sprachen</translation>
    </message>
    <message id="IDS_LangCount4">
        <source>4 Sprachen</source>
        <translation>4 Sprachen</translation>
    </message>
    <message id="IDS_GroupByBox">
        <source>Hier eine Überschrift hinziehen, um nach dieser zu gruppieren</source>
        <translation>Hier eine Überschrift hinziehen, um nach dieser zu gruppieren</translation>
    </message>
    <message id="IDS_FilterAll">
        <source>(Alle)</source>
        <translation>(Alle)</translation>
    </message>
    <message id="IDS_FilterCustom">
        <source>(Benutzerdefiniert...)</source>
        <translation>(Benutzerdefiniert...)</translation>
    </message>
    <message id="IDS_FilterDialogCaption">
        <source>Benutzerdefinierter Filter</source>
        <translation>Benutzerdefinierter Filter</translation>
    </message>
    <message id="IDS_FilterDialogPrompt">
        <source>Zeilen anzeigen, in denen %1</source>
        <translation>Zeilen anzeigen, in denen %1</translation>
    </message>
    <message id="IDS_FilterOpEqual">
        <source>gleich</source>
        <translation>gleich</translation>
    </message>
    <message id="IDS_FilterOpNotEqual">
        <source>ungleich</source>
        <translation>ungleich</translation>
    </message>
    <message id="IDS_FilterOpLess">
        <source>kleiner als</source>
        <translation>kleiner als</translation>
    </message>
    <message id="IDS_FilterOpLessEqual">
        <source>kleiner oder gleich</source>
        <translation>kleiner oder gleich</translation>
    </message>
    <message id="IDS_FilterOpGreater">
        <source>größer als</source>
        <translation>größer als</translation>
    </message>
    <message id="IDS_FilterOpGreaterEqual">
        <source>größer oder gleich</source>
        <translation>größer oder gleich</translation>
    </message>
    <message id="IDS_FilterOpContains">
        <source>enthält</source>
        <translation>enthält</translation>
    </message>
    <message id="IDS_FilterOpNotContains">
        <source>enthält nicht</source>
        <translation>enthält nicht</translation>
    </message>
    <message id="IDS_FilterOpBeginsWith">
        <source>beginnt mit</source>
        <translation>beginnt mit</translation>
    </message>
    <message id="IDS_FilterOpEndsWith">
        <source>endet mit</source>
        <translation>endet mit</translation>
    </message>
    <message id="IDS_FilterOpBlank">
        <source>ist leer</source>
        <translation>ist leer</translation>
    </message>
    <message id="IDS_FilterOpNonBlank">
        <source>ist nicht leer</source>
        <translation>ist nicht leer</translation>
    </message>
    <message id="IDS_FilterClear">
        <source>Filter entfernen</source>
        <translation>Filter entfernen</translation>
    </message>
    <message id="IDS_GroupRemove">
        <source>Gruppierung aufheben</source>
        <translation>Gruppierung aufheben</translation>
    </message>
    <message id="IDS_Col_Title">
        <source>Titel</source>
        <translation>Titel</translation>
    </message>
    <message id="IDS_Col_TitleLang2">
        <source>Titel #2</source>
        <translation>Titel #2</translation>
    </message>
    <message id="IDS_Col_TitleLang3">
        <source>Titel #3</source>
        <translation>Titel #3</translation>
    </message>
    <message id="IDS_Col_TitleLang4">
        <source>Titel #4</source>
        <translation>Titel #4</translation>
    </message>
    <message id="IDS_Col_OTitle">
        <source>Originaltitel</source>
        <translation>Originaltitel</translation>
    </message>
    <message id="IDS_Col_Key">
        <source>Tonart</source>
        <translation>Tonart</translation>
    </message>
    <message id="IDS_Col_HasChords">
        <source>Akkorde</source>
        <translation>Akkorde</translation>
    </message>
    <message id="IDS_Col_Author">
        <source>Text (Author)</source>
        <translation>Text (Author)</translation>
    </message>
    <message id="IDS_Col_Musik">
        <source>Musik</source>
        <translation>Musik</translation>
    </message>
    <message id="IDS_Col_Translation">
        <source>Übersetzung</source>
        <translation>Übersetzung</translation>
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
        <translation>Rechte</translation>
    </message>
    <message id="IDS_Col_Songbook">
        <source>Songbuch</source>
        <translation>Songbuch</translation>
    </message>
    <message id="IDS_Col_CCLI">
        <source>CCLI</source>
        <translation>CCLI</translation>
    </message>
    <message id="IDS_Col_Bible">
        <source>Bibel</source>
        <translation>Bibel</translation>
    </message>
    <message id="IDS_Col_QuickFind">
        <source>QuickFind</source>
        <translation>QuickFind</translation>
    </message>
    <message id="IDS_Col_ChurchSongID">
        <source>Interne Liednr.</source>
        <translation>Interne Liednr.</translation>
    </message>
    <message id="IDS_Col_Folder">
        <source>Ordner</source>
        <translation>Ordner</translation>
    </message>
    <message id="IDS_Col_FileName">
        <source>Dateiname</source>
        <translation>Dateiname</translation>
    </message>
    <message id="IDS_Col_Comment">
        <source>Comment</source>
        <translation>Comment</translation>
    </message>
    <message id="IDS_Col_AddCopyrightInfo">
        <source>AddCopyrightInfo</source>
        <translation>AddCopyrightInfo</translation>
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
        <translation>AblaufplanIndex</translation>
    </message>
    <message id="IDS_Col_TransposedKey">
        <source>TransposedKey</source>
        <translation>TransposedKey</translation>
    </message>
    <message id="IDS_Yes">
        <source>Ja</source>
        <translation>Ja</translation>
    </message>
    <message id="IDS_No">
        <source>Nein</source>
        <translation>Nein</translation>
    </message>
    <message id="IDS_QANotChecked">
        <source>Nicht geprüft</source>
        <translation>Nicht geprüft</translation>
    </message>
    <message id="IDS_QAChecked">
        <source>Geprüft</source>
        <translation>Geprüft</translation>
    </message>
    <message id="IDS_QAPartlyChecked">
        <source>Teilweise geprüft</source>
        <translation>Teilweise geprüft</translation>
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
        <translation>Zugriff auf CCLI® verweigert (invalid_grant). Bitte neu einloggen.</translation>
    </message>
    <message id="rsSongSelectLogInAgainRefreshTokenNotSet">
        <source>Please log in so you can access CCLI® services.</source>
        <translation>Bitte bei CCLI® anmelden, um auf deren Services zuzugreifen.</translation>
    </message>
    <message id="IDS_SongSelectNotConfigured">
        <source>SongSelect is not set up on this computer: the client ID, the client secret and the subscription key are missing. Enter them in the section [SongSelect] of the file "%1" (ClientID, ClientSecret, SubscriptionKey) or in the environment variables TUNELOG_SONGSELECT_CLIENT_ID, TUNELOG_SONGSELECT_CLIENT_SECRET and TUNELOG_SONGSELECT_SUBSCRIPTION_KEY. Nothing was sent to CCLI.</source>
        <translation>SongSelect ist auf diesem Computer nicht eingerichtet: Client-ID, Client-Secret und Abonnementschlüssel fehlen. Bitte im Abschnitt [SongSelect] der Datei „%1“ eintragen (ClientID, ClientSecret, SubscriptionKey) oder in den Umgebungsvariablen TUNELOG_SONGSELECT_CLIENT_ID, TUNELOG_SONGSELECT_CLIENT_SECRET und TUNELOG_SONGSELECT_SUBSCRIPTION_KEY angeben. Es wurde nichts an CCLI gesendet.</translation>
    </message>
    <message id="IDS_SongSelectNoUsableToken">
        <source>The CCLI® login gave no usable token.</source>
        <translation>Die CCLI®-Anmeldung hat kein verwendbares Token geliefert.</translation>
    </message>
    <message id="IDS_SongSelectLoggingIn">
        <source>Logging in to CCLI®…</source>
        <translation>Anmeldung bei CCLI®…</translation>
    </message>
    <message id="IDS_SongSelectServiceFailedSongs" numerus="yes">
        <source>%n songs could not be looked up because the SongSelect service failed; they count as not found:
%1
The first error was:
%2</source>
        <translation>
            <numerusform>%n Song konnte nicht nachgeschlagen werden, weil der SongSelect-Service einen Fehler meldete; er gilt als nicht gefunden:
%1
Der erste Fehler war:
%2</numerusform>
            <numerusform>%n Songs konnten nicht nachgeschlagen werden, weil der SongSelect-Service einen Fehler meldete; sie gelten als nicht gefunden:
%1
Der erste Fehler war:
%2</numerusform>
        </translation>
    </message>
    <message id="IDS_SongSelectServiceFailedMore" numerus="yes">
        <source>and %n more</source>
        <translation>
            <numerusform>und %n weiterer</numerusform>
            <numerusform>und %n weitere</numerusform>
        </translation>
    </message>
    <message id="IDS_LoginWebBrowser_Caption">
        <source>CCLI Login</source>
        <translation>CCLI LogIn</translation>
    </message>
    <message id="IDS_LoginWebBrowser_NoBrowser">
        <source>No web browser could be started. Please open this address in a web browser yourself and log in to the CCLI there:</source>
        <translation>Es konnte kein Webbrowser gestartet werden. Bitte öffne diese Adresse selbst in einem Webbrowser und melde dich dort bei der CCLI an:</translation>
    </message>
    <message id="IDS_LoginWebBrowser_Label1">
        <source>Lyrivox has just opened a website in your browser. Please log in to the CCLI there.</source>
        <translation>Lyrivox hat gerade eine Webseite im Browser geöffnet. Bitte melde dich dort bei der CCLI an.</translation>
    </message>
    <message id="IDS_LoginWebBrowser_Label2">
        <source>Please enter the code that was displayed after logging in:</source>
        <translation>Nach der Anmeldung bekommst du einen Code angezeigt.  Bitte gib diesen hier ein:</translation>
    </message>
    <message id="IDS_LoginWebBrowser_btnPaste">
        <source>Paste from Clipboard</source>
        <translation>Aus Zwischenablage e&amp;infügen</translation>
    </message>
    <message id="IDS_LoginWebBrowser_btnOK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="IDS_LoginWebBrowser_btnCancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="IDS_BrowserEngineMissing">
        <source>&lt;wordwrap&gt;The built-in web browser could not be loaded (or has stopped), so the CCLI login page cannot be shown here. Workaround: Press and hold down the Shift key while choosing "%1" in the menu of the "%2" button to log in with your own web browser.</source>
        <translation>&lt;wordwrap&gt;Der eingebaute Webbrowser konnte nicht geladen werden (oder wurde beendet), daher kann die CCLI-Anmeldeseite hier nicht angezeigt werden. Workaround: Wähle bei gedrückter Umschalttaste „%1“ im Menü des Buttons „%2“, um die Anmeldung über den installierten Webbrowser durchzuführen.</translation>
    </message>
    <!-- Printing and the print dialogs -->
    <message id="IDS_PrintDesign">
        <source>Entwurf…</source>
        <translation>Entwurf…</translation>
    </message>
    <message id="IDS_PrintStyleSheets">
        <source>Formatvorlagen…</source>
        <translation>Formatvorlagen…</translation>
    </message>
    <message id="IDS_PrintDesignCaption">
        <source>Berichtsentwurf</source>
        <translation>Berichtsentwurf</translation>
    </message>
    <message id="IDS_PrintReportTitle">
        <source>Berichtstitel</source>
        <translation>Berichtstitel</translation>
    </message>
    <message id="IDS_PrintTitleText">
        <source>Text:</source>
        <translation>Text:</translation>
    </message>
    <message id="IDS_PrintTitleMode">
        <source>Drucken:</source>
        <translation>Drucken:</translation>
    </message>
    <message id="IDS_PrintTitleModeNone">
        <source>Nicht drucken</source>
        <translation>Nicht drucken</translation>
    </message>
    <message id="IDS_PrintTitleModeEveryPage">
        <source>Auf jeder Seite oben</source>
        <translation>Auf jeder Seite oben</translation>
    </message>
    <message id="IDS_PrintTitleModeFirstPage">
        <source>Nur auf der ersten Seite</source>
        <translation>Nur auf der ersten Seite</translation>
    </message>
    <message id="IDS_PrintTitleFont">
        <source>Schriftart…</source>
        <translation>Schriftart…</translation>
    </message>
    <message id="IDS_PrintPage">
        <source>Seite</source>
        <translation>Seite</translation>
    </message>
    <message id="IDS_PrintOrientation">
        <source>Ausrichtung:</source>
        <translation>Ausrichtung:</translation>
    </message>
    <message id="IDS_PrintPortrait">
        <source>Hochformat</source>
        <translation>Hochformat</translation>
    </message>
    <message id="IDS_PrintLandscape">
        <source>Querformat</source>
        <translation>Querformat</translation>
    </message>
    <message id="IDS_PrintMarginLeft">
        <source>Rand links:</source>
        <translation>Rand links:</translation>
    </message>
    <message id="IDS_PrintMarginTop">
        <source>Rand oben:</source>
        <translation>Rand oben:</translation>
    </message>
    <message id="IDS_PrintMarginRight">
        <source>Rand rechts:</source>
        <translation>Rand rechts:</translation>
    </message>
    <message id="IDS_PrintMarginBottom">
        <source>Rand unten:</source>
        <translation>Rand unten:</translation>
    </message>
    <message id="IDS_PrintMarginHeader">
        <source>Kopfzeile:</source>
        <translation>Kopfzeile:</translation>
    </message>
    <message id="IDS_PrintMarginFooter">
        <source>Fußzeile:</source>
        <translation>Fußzeile:</translation>
    </message>
    <message id="IDS_PrintAutoWidth">
        <source>Spaltenbreiten an die Seitenbreite anpassen</source>
        <translation>Spaltenbreiten an die Seitenbreite anpassen</translation>
    </message>
    <message id="IDS_PrintPageHeader">
        <source>Kopfzeile</source>
        <translation>Kopfzeile</translation>
    </message>
    <message id="IDS_PrintPageFooter">
        <source>Fußzeile</source>
        <translation>Fußzeile</translation>
    </message>
    <message id="IDS_PrintLeft">
        <source>Links:</source>
        <translation>Links:</translation>
    </message>
    <message id="IDS_PrintCenter">
        <source>Mitte:</source>
        <translation>Mitte:</translation>
    </message>
    <message id="IDS_PrintRight">
        <source>Rechts:</source>
        <translation>Rechts:</translation>
    </message>
    <message id="IDS_PrintFieldsHint">
        <source>Felder: [Date Printed], [Time Printed], [Page #], [Pages #], [Page # of Pages #]</source>
        <translation>Felder: [Date Printed], [Time Printed], [Page #], [Pages #], [Page # of Pages #]</translation>
    </message>
    <message id="IDS_PrintStyleSheetsCaption">
        <source>Formatvorlagen</source>
        <translation>Formatvorlagen</translation>
    </message>
    <message id="IDS_PrintStyleAdd">
        <source>Hinzufügen…</source>
        <translation>Hinzufügen…</translation>
    </message>
    <message id="IDS_PrintStyleRename">
        <source>Umbenennen…</source>
        <translation>Umbenennen…</translation>
    </message>
    <message id="IDS_PrintStyleDelete">
        <source>Löschen</source>
        <translation>Löschen</translation>
    </message>
    <message id="IDS_PrintStyleName">
        <source>Name der Formatvorlage:</source>
        <translation>Name der Formatvorlage:</translation>
    </message>
    <message id="IDS_PrintUnnamedStyleSheet">
        <source>Formatvorlage %1</source>
        <translation>Formatvorlage %1</translation>
    </message>
    <message id="IDS_PrintStyleDeleteQuestion">
        <source>Soll die Formatvorlage "%1" gelöscht werden?</source>
        <translation>Soll die Formatvorlage "%1" gelöscht werden?</translation>
    </message>
    <message id="IDS_PrintStyleParts">
        <source>Formate</source>
        <translation>Formate</translation>
    </message>
    <message id="IDS_PrintStyleTitle">
        <source>Titel</source>
        <translation>Titel</translation>
    </message>
    <message id="IDS_PrintStyleHeader">
        <source>Spaltenköpfe</source>
        <translation>Spaltenköpfe</translation>
    </message>
    <message id="IDS_PrintStyleContent">
        <source>Zeilen</source>
        <translation>Zeilen</translation>
    </message>
    <message id="IDS_PrintStyleContentEven">
        <source>Wechselnde Zeilen</source>
        <translation>Wechselnde Zeilen</translation>
    </message>
    <message id="IDS_PrintStyleGroup">
        <source>Gruppen</source>
        <translation>Gruppen</translation>
    </message>
    <message id="IDS_PrintStyleFont">
        <source>Schriftart…</source>
        <translation>Schriftart…</translation>
    </message>
    <message id="IDS_PrintStyleTextColor">
        <source>Textfarbe…</source>
        <translation>Textfarbe…</translation>
    </message>
    <message id="IDS_PrintStyleBackground">
        <source>Hintergrund…</source>
        <translation>Hintergrund…</translation>
    </message>
    <message id="IDS_PrintPageOfPages">
        <source>Seite %1 von %2</source>
        <translation>Seite %1 von %2</translation>
    </message>
    <message id="IDS_PrintDesignUnreadable">
        <source>Der Druckentwurf konnte nicht gelesen werden. Es wird der mitgelieferte Entwurf verwendet; die beschädigte Datei wird mit der Endung ".bad" aufbewahrt.

%1</source>
        <translation>Der Druckentwurf konnte nicht gelesen werden. Es wird der mitgelieferte Entwurf verwendet; die beschädigte Datei wird mit der Endung ".bad" aufbewahrt.

%1</translation>
    </message>
    <message id="IDS_PrintStylesUnreadable">
        <source>Die Formatvorlagen für den Druck konnten nicht gelesen werden. Es wird die Vorlage "Standard" verwendet; die beschädigte Datei wird mit der Endung ".bad" aufbewahrt.

%1</source>
        <translation>Die Formatvorlagen für den Druck konnten nicht gelesen werden. Es wird die Vorlage "Standard" verwendet; die beschädigte Datei wird mit der Endung ".bad" aufbewahrt.

%1</translation>
    </message>
    <message id="IDS_PrintDesignNotSaved">
        <source>Der Druckentwurf konnte nicht gespeichert werden.

%1</source>
        <translation>Der Druckentwurf konnte nicht gespeichert werden.

%1</translation>
    </message>
    <message id="IDS_PrintFileNotWritten">
        <source>Die Druckdatei konnte nicht geschrieben werden; eine frühere Datei dieses Namens ist unverändert.

%1</source>
        <translation>Die Druckdatei konnte nicht geschrieben werden; eine frühere Datei dieses Namens ist unverändert.

%1</translation>
    </message>
    <message id="IDS_PrintDesignInvalid">
        <source>Mit diesen Rändern bleibt auf dem Papier kein Platz für den Bericht.</source>
        <translation>Mit diesen Rändern bleibt auf dem Papier kein Platz für den Bericht.</translation>
    </message>
    <message id="IDS_PreviewShortened">
        <source>%1 (gekürzt: der Text ist zu lang, um ihn hier ganz zu zeigen; er kann hier nicht bearbeitet werden)</source>
        <translation>%1 (gekürzt: der Text ist zu lang, um ihn hier ganz zu zeigen; er kann hier nicht bearbeitet werden)</translation>
    </message>
    <message id="IDS_EditNotSavedOnExit">
        <source>Das Programm wird beendet; diese Änderung bleibt ungespeichert.</source>
        <translation>Das Programm wird beendet; diese Änderung bleibt ungespeichert.</translation>
    </message>
    <message id="IDS_PreviewNotSaved">
        <source>%1 (nicht gespeichert: die Songdatei hat diesen Text abgelehnt; er bleibt hier, bis er gespeichert ist, Escape verwirft ihn)</source>
        <translation>%1 (nicht gespeichert: die Songdatei hat diesen Text abgelehnt; er bleibt hier, bis er gespeichert ist, Escape verwirft ihn)</translation>
    </message>
    <message id="IDS_PreviewEditNotSaved">
        <source>%1 (nicht gespeichert: die Songdatei hat die Änderung abgelehnt; sie bleibt offen, bis sie gespeichert ist, Escape verwirft sie)</source>
        <translation>%1 (nicht gespeichert: die Songdatei hat die Änderung abgelehnt; sie bleibt offen, bis sie gespeichert ist, Escape verwirft sie)</translation>
    </message>
    <message id="IDS_EditCannotBeSavedOnClose">
        <source>Diese Änderung kann nicht gespeichert werden. Änderung verwerfen und das Fenster schließen, oder das Fenster mit der Änderung offen lassen (Abbrechen)?</source>
        <translation>Diese Änderung kann nicht gespeichert werden. Änderung verwerfen und das Fenster schließen, oder das Fenster mit der Änderung offen lassen (Abbrechen)?</translation>
    </message>
    <message id="IDS_DropChangeAndClose">
        <source>Änderung verwerfen und schließen</source>
        <translation>Änderung verwerfen und schließen</translation>
    </message>
    <message id="IDS_FileCannotOpen">
        <source>Die Datei &quot;%1&quot; kann nicht geöffnet werden. %2</source>
        <translation>Die Datei &quot;%1&quot; kann nicht geöffnet werden. %2</translation>
    </message>
    <message id="IDS_FileCannotRead">
        <source>Die Datei &quot;%1&quot; kann nicht gelesen werden. %2</source>
        <translation>Die Datei &quot;%1&quot; kann nicht gelesen werden. %2</translation>
    </message>
    <message id="IDS_FileCannotWrite">
        <source>Die Datei &quot;%1&quot; kann nicht geschrieben werden. %2</source>
        <translation>Die Datei &quot;%1&quot; kann nicht geschrieben werden. %2</translation>
    </message>
    <message id="IDS_FileNotWritten">
        <source>Die Datei &quot;%1&quot; kann nicht geschrieben werden</source>
        <translation>Die Datei &quot;%1&quot; kann nicht geschrieben werden</translation>
    </message>
    <message id="IDS_FolderCannotCreate">
        <source>Der Ordner &quot;%1&quot; kann nicht angelegt werden.</source>
        <translation>Der Ordner &quot;%1&quot; kann nicht angelegt werden.</translation>
    </message>
    <message id="IDS_FolderNotCreated">
        <source>Der Ordner &quot;%1&quot; kann nicht angelegt werden</source>
        <translation>Der Ordner &quot;%1&quot; kann nicht angelegt werden</translation>
    </message>
    <message id="IDS_StreamWriteError">
        <source>Fehler beim Schreiben: %1</source>
        <translation>Fehler beim Schreiben: %1</translation>
    </message>
    <message id="IDS_StreamReadError">
        <source>Fehler beim Lesen</source>
        <translation>Fehler beim Lesen</translation>
    </message>
    <message id="IDS_SngFileVersion">
        <source>Sie benötigen eine neuere Version von Lyrivox, um die Datei &quot;%1&quot; zu öffnen.</source>
        <translation>Sie benötigen eine neuere Version von Lyrivox, um die Datei &quot;%1&quot; zu öffnen.</translation>
    </message>
    <message id="IDS_SngFileFormat">
        <source>Ungültige SNG-Datei &quot;%1&quot;.</source>
        <translation>Ungültige SNG-Datei &quot;%1&quot;.</translation>
    </message>
    <message id="IDS_ScheduleTooLarge">
        <source>Die Ablaufplan-Datei &quot;%1&quot; ist beschädigt: mit %2 Bytes ist sie größer als jeder Ablaufplan.</source>
        <translation>Die Ablaufplan-Datei &quot;%1&quot; ist beschädigt: mit %2 Bytes ist sie größer als jeder Ablaufplan.</translation>
    </message>
    <message id="IDS_DataFileNotPlain">
        <source>Die Datei &quot;%1&quot; ist beschädigt: sie ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät); sie wurde nicht gelesen.</source>
        <translation>Die Datei &quot;%1&quot; ist beschädigt: sie ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät); sie wurde nicht gelesen.</translation>
    </message>
    <message id="IDS_DataFileTooLarge">
        <source>Die Datei &quot;%1&quot; ist beschädigt: sie ist größer als jede Datei ihrer Art (über %2 MiB); sie wurde nicht gelesen.</source>
        <translation>Die Datei &quot;%1&quot; ist beschädigt: sie ist größer als jede Datei ihrer Art (über %2 MiB); sie wurde nicht gelesen.</translation>
    </message>
    <message id="IDS_NoPlainFile">
        <source>sie ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät)</source>
        <translation>sie ist keine gewöhnliche Datei (sondern etwa eine Pipe oder ein Gerät)</translation>
    </message>
    <message id="IDS_FileCannotFlush">
        <source>Die Datei &quot;%1&quot; kann nicht auf den Datenträger geschrieben werden: %2</source>
        <translation>Die Datei &quot;%1&quot; kann nicht auf den Datenträger geschrieben werden: %2</translation>
    </message>
    <message id="IDS_FileCannotReplace">
        <source>Die Datei &quot;%1&quot; kann nicht ersetzt werden: %2</source>
        <translation>Die Datei &quot;%1&quot; kann nicht ersetzt werden: %2</translation>
    </message>
    <message id="IDS_FileNotReplaced">
        <source>Die Datei &quot;%1&quot; kann nicht ersetzt werden</source>
        <translation>Die Datei &quot;%1&quot; kann nicht ersetzt werden</translation>
    </message>
    <message id="IDS_FileCannotCreate">
        <source>Die Datei &quot;%1&quot; kann nicht angelegt werden: %2</source>
        <translation>Die Datei &quot;%1&quot; kann nicht angelegt werden: %2</translation>
    </message>
    <message id="IDS_FileCannotWriteTo">
        <source>In die Datei &quot;%1&quot; kann nicht geschrieben werden: %2</source>
        <translation>In die Datei &quot;%1&quot; kann nicht geschrieben werden: %2</translation>
    </message>
    <message id="IDS_FileOldContentsKept">
        <source>In die Datei &quot;%1&quot; kann nicht geschrieben werden: %2. Was sie enthielt, liegt in &quot;%3&quot;.</source>
        <translation>In die Datei &quot;%1&quot; kann nicht geschrieben werden: %2. Was sie enthielt, liegt in &quot;%3&quot;.</translation>
    </message>
    <message id="IDS_BackupCannotCreate">
        <source>Die Sicherungskopie &quot;%1&quot; kann nicht angelegt werden</source>
        <translation>Die Sicherungskopie &quot;%1&quot; kann nicht angelegt werden</translation>
    </message>
    <message id="IDS_DamagedFileKept">
        <source>Die beschädigte Datei wurde als &quot;%1&quot; aufbewahrt.</source>
        <translation>Die beschädigte Datei wurde als &quot;%1&quot; aufbewahrt.</translation>
    </message>
    <message id="IDS_DamagedFileNotKept">
        <source>Die beschädigte Datei konnte nicht als &quot;%1&quot; aufbewahrt werden: %2</source>
        <translation>Die beschädigte Datei konnte nicht als &quot;%1&quot; aufbewahrt werden: %2</translation>
    </message>
    <message id="IDS_FileCannotRename">
        <source>&quot;%1&quot; kann nicht in &quot;%2&quot; umbenannt werden</source>
        <translation>&quot;%1&quot; kann nicht in &quot;%2&quot; umbenannt werden</translation>
    </message>
    <message id="IDS_InvalidStreamFormat">
        <source>Ungültiges Dateiformat</source>
        <translation>Ungültiges Dateiformat</translation>
    </message>
    <message id="IDS_InvalidPropertyValue">
        <source>Ungültiger Eigenschaftswert</source>
        <translation>Ungültiger Eigenschaftswert</translation>
    </message>
    <message id="IDS_StyleSheetFileInvalid">
        <source>Ungültige Datei mit Formatvorlagen (Zeile %1)
%2</source>
        <translation>Ungültige Datei mit Formatvorlagen (Zeile %1)
%2</translation>
    </message>
    <message id="IDS_StyleSheetFileUnknownSection">
        <source>Ungültige Datei mit Formatvorlagen: unbekannter Abschnitt [%1]
%2</source>
        <translation>Ungültige Datei mit Formatvorlagen: unbekannter Abschnitt [%1]
%2</translation>
    </message>
    <message id="IDS_JsonFileNoObject">
        <source>&quot;%1&quot; enthält kein JSON-Objekt</source>
        <translation>&quot;%1&quot; enthält kein JSON-Objekt</translation>
    </message>
    <message id="IDS_SongSelectAnswerNotStored">
        <source>Die Antwort des SongSelect-Dienstes konnte nicht gespeichert werden: %1</source>
        <translation>Die Antwort des SongSelect-Dienstes konnte nicht gespeichert werden: %1</translation>
    </message>
    <message id="IDS_ExcelCannotCreateWorkbook">
        <source>Die Arbeitsmappe kann nicht angelegt werden</source>
        <translation>Die Arbeitsmappe kann nicht angelegt werden</translation>
    </message>
    <message id="IDS_ExcelCannotCreateWorksheet">
        <source>Das Arbeitsblatt kann nicht angelegt werden</source>
        <translation>Das Arbeitsblatt kann nicht angelegt werden</translation>
    </message>
    <message id="IDS_ExcelTooManyRows">
        <source>Zu viele Zeilen für ein Arbeitsblatt</source>
        <translation>Zu viele Zeilen für ein Arbeitsblatt</translation>
    </message>
    <message id="IDS_ParserCharExpected">
        <source>&apos;%1&apos; erwartet</source>
        <translation>&apos;%1&apos; erwartet</translation>
    </message>
    <message id="IDS_ParserIdentifierExpected">
        <source>Bezeichner erwartet</source>
        <translation>Bezeichner erwartet</translation>
    </message>
    <message id="IDS_ParserInvalidBinary">
        <source>Ungültiger Binärwert</source>
        <translation>Ungültiger Binärwert</translation>
    </message>
    <message id="IDS_ParserInvalidInteger">
        <source>Ungültiger Ganzzahlwert</source>
        <translation>Ungültiger Ganzzahlwert</translation>
    </message>
    <message id="IDS_ParserNumberExpected">
        <source>Zahl erwartet</source>
        <translation>Zahl erwartet</translation>
    </message>
    <message id="IDS_ParserInvalidString">
        <source>Ungültige Zeichenkettenkonstante</source>
        <translation>Ungültige Zeichenkettenkonstante</translation>
    </message>
    <message id="IDS_ParserInvalidFloat">
        <source>Ungültiger Gleitkommawert</source>
        <translation>Ungültiger Gleitkommawert</translation>
    </message>
    <message id="IDS_ParserNestingTooDeep">
        <source>Zu tief verschachtelt</source>
        <translation>Zu tief verschachtelt</translation>
    </message>
    <message id="IDS_ParserObjectExpected">
        <source>&apos;object&apos; erwartet</source>
        <translation>&apos;object&apos; erwartet</translation>
    </message>
    <message id="IDS_ParserStringExpected">
        <source>Zeichenkette erwartet</source>
        <translation>Zeichenkette erwartet</translation>
    </message>
    <message id="IDS_ParserItemExpected">
        <source>&apos;item&apos; erwartet</source>
        <translation>&apos;item&apos; erwartet</translation>
    </message>
    <message id="IDS_ParserErrorOnLine">
        <source>%1 in Zeile %2</source>
        <translation>%1 in Zeile %2</translation>
    </message>
    <message id="IDS_FontFileCannotOpen">
        <source>Die Schriftdatei &quot;%1&quot; kann nicht geöffnet werden.</source>
        <translation>Die Schriftdatei &quot;%1&quot; kann nicht geöffnet werden.</translation>
    </message>
    <message id="IDS_FontFileNoOutline">
        <source>Die Schriftdatei &quot;%1&quot; enthält keine Umrissschrift.</source>
        <translation>Die Schriftdatei &quot;%1&quot; enthält keine Umrissschrift.</translation>
    </message>
</context>
</TS>
