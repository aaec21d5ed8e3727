; The Tessaly installer: the programs, utils.dll and the slideshow's
; standard music in the program folder, a Start menu entry, ".tsl" guide
; files opened by Tessaly, and an uninstaller listed in Add/Remove Programs.
;
; makensis -DARCH=win32|win64 -DVERSION=1.0.0.1 -DBINDIR=<folder with the
;          programs> [-DOUTDIR=<folder>] installer/tessaly.nsi
; installer/make-installer.sh fills these in from a build folder.

Unicode true
ManifestDPIAware true

!ifndef ARCH
  !error "ARCH (win32 or win64) is not defined"
!endif
!ifndef VERSION
  !error "VERSION (four numbers, as in the programs' version resources) is not defined"
!endif
!ifndef BINDIR
  !error "BINDIR (the folder holding tessaly.exe, update.exe and utils.dll) is not defined"
!endif
!ifndef OUTDIR
  !define OUTDIR "."
!endif

!if "${ARCH}" == "win64"
  ; A 64-bit installer: it sees the 64-bit Program Files and registry
  ; without redirection, as the 64-bit program does.
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
!else if "${ARCH}" == "win32"
  Target x86-unicode
  !define PROGRAM_FILES "$PROGRAMFILES32"
!else
  !error "ARCH must be win32 or win64, not ${ARCH}"
!endif

!define PRODUCT "Tessaly"
!define MAKER "Korvane"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaly"
!define GUIDE_CLASS "Tessaly.Guide"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALLER "uninst.exe"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"

Name "${PRODUCT}"
OutFile "${OUTDIR}/tessaly-setup-${VERSION}-${ARCH}.exe"
InstallDir "${PROGRAM_FILES}\${PRODUCT}"
; An earlier installation is updated in its own folder.
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
; Program Files, the machine's registry and the common Start menu.
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${MAKER}"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tessaly.exe"
!define MUI_UNCOMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
; Where the user may ask for the downloaded pictures to go as well.
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; English first: it is the language of a system that speaks neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString GuideFileType ${LANG_ENGLISH} "Tessaly download guide"
LangString GuideFileType ${LANG_SIMPCHINESE} "Tessaly 下载向导文件"
LangString UninstallLink ${LANG_ENGLISH} "Uninstall Tessaly"
LangString UninstallLink ${LANG_SIMPCHINESE} "卸载 Tessaly"
LangString ProgramSection ${LANG_ENGLISH} "Tessaly program"
LangString ProgramSection ${LANG_SIMPCHINESE} "Tessaly 程序"
LangString PicturesSection ${LANG_ENGLISH} "Downloaded wallpapers and the program's data"
LangString PicturesSection ${LANG_SIMPCHINESE} "下载的壁纸图片和程序数据"
LangString StillRunning ${LANG_ENGLISH} "Tessaly is still running. Please exit it and try again."
LangString StillRunning ${LANG_SIMPCHINESE} "Tessaly 仍在运行，请先退出程序再试。"

; Ends a running Tessaly the way its updater does: WM_CLOSE to its
; application window until none is left.
!macro CLOSE_TESSALY un
Function ${un}CloseTessaly
  Push $0
  Push $1
  StrCpy $1 0
  ${Do}
    FindWindow $0 "TApplication" "${PRODUCT}"
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    ${If} $1 >= 40
      MessageBox MB_OK|MB_ICONSTOP "$(StillRunning)" /SD IDOK
      Abort
    ${EndIf}
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    Sleep 250
    IntOp $1 $1 + 1
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CLOSE_TESSALY ""
!insertmacro CLOSE_TESSALY "un."

!macro SET_VIEWS
  ; Shortcuts and the data folder are the machine's, for every user.
  SetShellVarContext all
  !if "${ARCH}" == "win64"
    SetRegView 64
  !endif
!macroend

Function .onInit
  !insertmacro SET_VIEWS
FunctionEnd

Function un.onInit
  !insertmacro SET_VIEWS
FunctionEnd

Section "-Program"
  Call CloseTessaly
  SetOutPath "$INSTDIR"
  File "${BINDIR}/tessaly.exe"
  File "${BINDIR}/update.exe"
  File "${BINDIR}/utils.dll"
!if /FileExists "${BINDIR}/default.wma"
  File "${BINDIR}/default.wma"
!else
  !warning "${BINDIR}/default.wma is missing: this installer has no standard background music (the slideshow then plays none)"
!endif
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The library is the machine's: every account of it keeps its pictures and
  ; documents in the common application-data folder. What one account makes
  ; there is read-only to the others, so the local Users group (named by its
  ; SID, which no language changes) gets modify rights on the folder, for
  ; what is there already and, inherited, for what comes later.
  CreateDirectory "$APPDATA\${PRODUCT}\Download"
  CreateDirectory "$APPDATA\${PRODUCT}\Receive"
  nsExec::Exec '"$SYSDIR\icacls.exe" "$APPDATA\${PRODUCT}" /grant *S-1-5-32-545:(OI)(CI)M /T /C /Q'
  Pop $0
  ${If} $0 != 0
    DetailPrint "icacls: $0"
  ${EndIf}

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\tessaly.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\$(UninstallLink).lnk" "$INSTDIR\${UNINSTALLER}"

  ; A guide file opened from the browser or the Explorer starts Tessaly with
  ; its path, which a running Tessaly receives through the hand-off.
  WriteRegStr HKLM "Software\Classes\.tsl" "" "${GUIDE_CLASS}"
  WriteRegStr HKLM "Software\Classes\${GUIDE_CLASS}" "" "$(GuideFileType)"
  WriteRegStr HKLM "Software\Classes\${GUIDE_CLASS}\DefaultIcon" "" "$INSTDIR\tessaly.exe,0"
  WriteRegStr HKLM "Software\Classes\${GUIDE_CLASS}\shell\open\command" "" '"$INSTDIR\tessaly.exe" "%1"'
  ; SHCNE_ASSOCCHANGED: the Explorer picks the new association up at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\tessaly.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "-un.Program"
  Call un.CloseTessaly
  Delete "$INSTDIR\tessaly.exe"
  Delete "$INSTDIR\update.exe"
  Delete "$INSTDIR\utils.dll"
  Delete "$INSTDIR\default.wma"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; The updater's work folder: the files an update kept to take itself back.
  RMDir /r "$INSTDIR\~update"
  ; Only an empty folder goes: files the user put there stay.
  RMDir "$INSTDIR"

  RMDir /r "$SMPROGRAMS\${PRODUCT}"

  ; The extension goes only while it still names Tessaly.
  ReadRegStr $0 HKLM "Software\Classes\.tsl" ""
  ${If} $0 == "${GUIDE_CLASS}"
    DeleteRegKey HKLM "Software\Classes\.tsl"
  ${EndIf}
  DeleteRegKey HKLM "Software\Classes\${GUIDE_CLASS}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ; The start-with-Windows entry of the settings would name a missing program.
  DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"

  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd

; Off unless the user ticks it; a silent uninstall keeps the pictures.
; Pictures in a download folder the user chose elsewhere are never touched.
Section /o "un.$(PicturesSection)"
  RMDir /r "$APPDATA\${PRODUCT}"
SectionEnd
