// Resource and control ids of the Type-C update dialog, shared by the
// portable dialog and its Win32 resource script.
#pragma once

#define IDD_KORVIX_TYPEC 368

#define IDC_READ 1011
#define IDC_ERASE 1012
#define IDC_UPDATE 1015
#define IDC_FW1_BROWSE 1758
#define IDC_FW2_BROWSE 1759
#define IDC_BUS_TYPE 1768
#define IDC_FW1_PATH 1772
#define IDC_PROGRESS 1773
#define IDC_SLAVE_ADDR1 1774
#define IDC_READ_VERSION 1775
#define IDC_FW1_CHECKSUM 1776
#define IDC_EC_SLAVE_ADDR 1777
#define IDC_SLAVE_ADDR2 1778
#define IDC_FW2_CHECKSUM 1779
#define IDC_FW2_PATH 1780
#define IDC_EC_SLAVE_LABEL 1784
#define IDC_STATUS 1788
#define IDC_DEV1 1789
#define IDC_EN_SUB1 1790
#define IDC_DEV2 1791
#define IDC_EN_SUB2 1799
#define IDC_FLASH_TYPE 1800
#define IDC_ROM_ADDR1 1803
#define IDC_FLASH_ADDR1 1805
#define IDC_ROM_ADDR2 1807
#define IDC_FLASH_ADDR2 1809
#define IDC_GET_STATUS 1817
#define IDC_CHECK_CRC 1819

// Labels that come and go with the layouts.
#define IDC_BUS_LABEL 1901
#define IDC_FLASH_TYPE_LABEL 1902
#define IDC_SLAVE_LABEL1 1903
#define IDC_SLAVE_LABEL2 1904
#define IDC_ROM_LABEL1 1905
#define IDC_FLASH_LABEL1 1906
#define IDC_ROM_LABEL2 1907
#define IDC_FLASH_LABEL2 1908
#define IDC_FW1_SUM_LABEL 1909
#define IDC_FW2_SUM_LABEL 1910
